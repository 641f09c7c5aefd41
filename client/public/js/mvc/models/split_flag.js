// Transactions whose split parts no longer add up to the amount after another
// computer's changes came in. The host writes the flags as it applies those
// changes; the pages show them and drop one once its splits were saved again.
// The table is local to this computer and exists only in stores that had
// sync set up, so every read first asks whether it is there.

import { dbExec } from "../../db.js";

const TABLE = "sync_split_flags";

/** The statement that drops the flag of `transactionId`, for the batch that saves its splits; null without the table. */
export async function clearFlagStatement(transactionId) {
  if (!(await hasTable())) return null;
  return { query: `DELETE FROM ${TABLE} WHERE transaction_id = ?`, values: [transactionId] };
}

/** How many transactions are flagged. */
export async function flaggedCount() {
  if (!(await hasTable())) return 0;
  const [row] = await dbExec(`SELECT COUNT(*) AS n FROM ${TABLE}`);
  return Number(row?.n ?? 0);
}

/** Sets `split_flagged` (0 or 1) on each row; resolves to the same rows. */
export async function addSplitFlags(rows) {
  for (const row of rows) row.split_flagged = 0;
  if (rows.length === 0 || !(await hasTable())) return rows;
  const flagged = await dbExec(
    `SELECT transaction_id FROM ${TABLE} WHERE transaction_id IN (SELECT value FROM json_each(?))`,
    [JSON.stringify(rows.map((row) => row.id))],
  );
  const ids = new Set(flagged.map((row) => row.transaction_id));
  for (const row of rows) row.split_flagged = ids.has(row.id) ? 1 : 0;
  return rows;
}

// Internal

// One lookup in the schema table, cheap beside the reads it guards.
async function hasTable() {
  const rows = await dbExec("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", [TABLE]);
  return rows.length > 0;
}
