// Replacing a transaction's splits as one unit: the old parts go, the direct
// category is cleared and the new parts are stored (or one category takes
// their place) in one database transaction, so a failure on the way leaves the
// earlier parts and category as they were.

import { dbBatch } from "../../db.js";
import { clearFlagStatement } from "./split_flag.js";

/**
 * `parts` are [{ categoryId, amount }] in row order; `step` the undo step.
 * Rejects with SQLite's message; then nothing changed.
 */
export async function replaceSplits(transactionId, parts, step = null) {
  const now = new Date().toISOString();
  await dbBatch([
    { query: "DELETE FROM transaction_splits WHERE transaction_id = ?", values: [transactionId] },
    {
      query: "UPDATE transactions SET budget_category_id = NULL, updated_at = ? WHERE id = ?",
      values: [now, transactionId],
    },
    ...parts.map(({ categoryId, amount }) => ({
      query:
        "INSERT INTO transaction_splits (id, transaction_id, budget_category_id, amount, created_at, updated_at) " +
        "VALUES (next_row_id('transaction_splits'), ?, ?, ?, ?, ?)",
      values: [transactionId, categoryId, amount, now, now],
    })),
    // Parts saved by the user are mended: another computer's changes no longer stand in the way.
    clearFlagStatement(transactionId),
  ], step);
}

/** The transaction counts in one category instead of its parts. Rejects with SQLite's message; then nothing changed. */
export async function replaceSplitsWithCategory(transactionId, categoryId, step = null) {
  await dbBatch([
    { query: "DELETE FROM transaction_splits WHERE transaction_id = ?", values: [transactionId] },
    {
      query: "UPDATE transactions SET budget_category_id = ?, updated_at = ? WHERE id = ?",
      values: [categoryId, new Date().toISOString(), transactionId],
    },
    clearFlagStatement(transactionId),
  ], step);
}
