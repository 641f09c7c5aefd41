// Transactions whose split parts no longer add up to the amount after another
// computer's changes came in. The host writes the flags as it applies those
// changes; the pages show them and drop one once its splits were saved again.
// The table is local to this computer.

import { dbExec } from "../../db.js";

const TABLE = "sync_split_flags";

/** The statement that drops the flag of `transactionId`, for the batch that saves its splits. */
export function clearFlagStatement(transactionId) {
  return { query: `DELETE FROM ${TABLE} WHERE transaction_id = ?`, values: [transactionId] };
}

/** How many transactions are flagged. */
export async function flaggedCount() {
  const [row] = await dbExec(`SELECT COUNT(*) AS n FROM ${TABLE}`);
  return Number(row?.n ?? 0);
}

/** Sets `split_flagged` (0 or 1) on each row; resolves to the same rows. */
export async function addSplitFlags(rows) {
  for (const row of rows) row.split_flagged = 0;
  if (rows.length === 0) return rows;
  const flagged = await dbExec(
    `SELECT transaction_id FROM ${TABLE} WHERE transaction_id IN (SELECT value FROM json_each(?))`,
    [JSON.stringify(rows.map((row) => row.id))],
  );
  const ids = new Set(flagged.map((row) => row.transaction_id));
  for (const row of rows) row.split_flagged = ids.has(row.id) ? 1 : 0;
  return rows;
}

