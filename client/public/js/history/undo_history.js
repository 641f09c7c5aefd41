// Undo and redo of the store's history, for the keyboard and the status
// line alike. The host applies a step whole or not at all; the page is drawn
// again afterwards, so every figure shows the store as it now stands.

import { DB_URL } from "../db-shell.js";
import { noteStoreWritten } from "../db.js";
import { redraw } from "../router.js";
import { SqlDatabase } from "../vendor/shell-bindings.js";

/** Fired on the document after an undo or redo was tried; `detail` is { message }. */
export const HISTORY_APPLIED = "history:applied";

// One undo or redo at a time: a second press while one runs is dropped, so
// two presses never take back the same step twice over.
let running = null;

/** Takes back the newest step, draws the page again and answers the message for the status line. */
export function undoLatest() {
  return apply("undo");
}

/** Brings back the step undone last, as undoLatest does. */
export function redoLatest() {
  return apply("redo");
}

/** { undo, redo }: the steps Ctrl+Z and Ctrl+Shift+Z would take next ({ label, kind } or null). */
export function nextSteps() {
  return SqlDatabase.get(DB_URL).history();
}

/** The status line's words for what the host answered to an undo or redo. */
export function outcomeMessage(direction, answer) {
  const verb = direction === "undo" ? "undo" : "redo";
  switch (answer?.outcome) {
    case "undone":
      return `Undone: ${answer.label}`;
    case "redone":
      return `Redone: ${answer.label}`;
    case "refused":
      return (
        `Can't ${verb} “${answer.label}”: ${changedSince(answer)}. ` +
        `Nothing was changed, and the step is off the list.`
      );
    default:
      return `Nothing to ${verb}.`;
  }
}

// Internal

async function apply(direction) {
  if (running) return running;
  running = (async () => {
    let message;
    try {
      const database = SqlDatabase.get(DB_URL);
      const answer = direction === "undo" ? await database.undo() : await database.redo();
      message = outcomeMessage(direction, answer);
      if (answer?.outcome === "undone" || answer?.outcome === "redone") {
        noteStoreWritten();
        await redraw();
      }
    } catch (error) {
      message = `Could not ${direction}: ${error?.message ?? String(error)}`;
    }
    document.dispatchEvent(new CustomEvent(HISTORY_APPLIED, { detail: { message } }));
    return message;
  })();
  try {
    return await running;
  } finally {
    running = null;
  }
}

const TABLE_NOUNS = {
  transactions: "a transaction",
  transaction_splits: "a split",
  budget_categories: "a category",
  category_groups: "a category group",
  budgets: "a month's budget",
  budget_settings: "a budget setting",
  accounts: "an account",
  merchant_rules: "a merchant rule",
  sinking_funds: "a sinking fund",
  plaid_items: "a bank connection",
};

function changedSince({ table, changedBySync }) {
  const noun = TABLE_NOUNS[table] ?? "a row";
  return changedBySync ? `a bank sync has changed ${noun} of it since` : `${noun} of it has changed since`;
}
