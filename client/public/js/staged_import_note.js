// What the data page staged just before it reloaded the app, so the page drawn
// after the reload can say what was imported. The window's session storage
// outlives the reload and nothing else.

const KEY = "tallyfern.stagedImport";

/** Remembers `note` ({ kind: "import", file } or { kind: "restore" }) for the next page load. */
export function noteStagedImport(note) {
  sessionStorage.setItem(KEY, JSON.stringify(note));
}

/** The note left before the reload, once; null when there is none. */
export function takeStagedImportNote() {
  const text = sessionStorage.getItem(KEY);
  sessionStorage.removeItem(KEY);
  try {
    const note = text ? JSON.parse(text) : null;
    return note && typeof note === "object" ? note : null;
  } catch {
    return null;
  }
}
