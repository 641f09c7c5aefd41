// A user action's place in the undo history. Every write of one action
// carries the same step, so the host keeps them as one step however many
// calls the action takes; the label names it in the status line.

// The host refuses longer labels; a long category name is cut instead.
const LABEL_LIMIT = 200;

/** Fired on the document once a write of a step has been stored; `detail` is the step. */
export const STEP_RECORDED = "history:recorded";

/** A new step: "page" for a change made on a page, "sync" for a bank sync, which keeps the redo branch. */
export function newStep(label, kind = "page") {
  const text = String(label).trim() || "change";
  return {
    id: crypto.randomUUID(),
    label: text.length > LABEL_LIMIT ? `${text.slice(0, LABEL_LIMIT - 1)}…` : text,
    kind,
  };
}

/** "1 transaction", "12 transactions": a count with its noun, for labels. */
export function counted(count, noun, plural = `${noun}s`) {
  return `${Number(count).toLocaleString("en-US")} ${Number(count) === 1 ? noun : plural}`;
}

/** Tells the page that `step` (when given) now stands in the history. */
export function announceStep(step) {
  if (step && globalThis.document) document.dispatchEvent(new CustomEvent(STEP_RECORDED, { detail: step }));
}
