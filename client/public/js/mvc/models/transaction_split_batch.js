// Replacing a transaction's splits as one unit: the old parts go, the direct
// category is cleared and the new parts are stored (or one category takes
// their place) in one database transaction, so a failure on the way leaves the
// earlier parts and category as they were.

import { DB_URL } from "../../db-shell.js";
import { SqlDatabase } from "../../vendor/shell-bindings.js";

/** `parts` are [{ categoryId, amount }] in row order. Rejects with SQLite's message; then nothing changed. */
export async function replaceSplits(transactionId, parts) {
  const now = new Date().toISOString();
  await SqlDatabase.get(DB_URL).batch([
    { query: "DELETE FROM transaction_splits WHERE transaction_id = ?", values: [transactionId] },
    {
      query: "UPDATE transactions SET budget_category_id = NULL, updated_at = ? WHERE id = ?",
      values: [now, transactionId],
    },
    ...parts.map(({ categoryId, amount }) => ({
      query:
        "INSERT INTO transaction_splits (transaction_id, budget_category_id, amount, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
      values: [transactionId, categoryId, amount, now, now],
    })),
  ]);
}

/** The transaction counts in one category instead of its parts. Rejects with SQLite's message; then nothing changed. */
export async function replaceSplitsWithCategory(transactionId, categoryId) {
  await SqlDatabase.get(DB_URL).batch([
    { query: "DELETE FROM transaction_splits WHERE transaction_id = ?", values: [transactionId] },
    {
      query: "UPDATE transactions SET budget_category_id = ?, updated_at = ? WHERE id = ?",
      values: [categoryId, new Date().toISOString(), transactionId],
    },
  ]);
}
