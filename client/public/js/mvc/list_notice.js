// One line of news for the next drawing of a transaction list ("Deleted 1
// transaction"): a change redraws the list, so the line waits here for it.

let pending = null;

/** Keeps `text` (plain text) for the next list drawn. */
export function noticeForNextList(text) {
  pending = text;
}

/** The waiting line, once; null when there is none. */
export function takeListNotice() {
  const text = pending;
  pending = null;
  return text;
}
