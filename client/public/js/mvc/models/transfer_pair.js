// Transfer pairs: money that left one of the user's accounts and arrived in
// another, seen as two rows that still wait for a decision. The list offers
// to mark both as a transfer, so neither counts as spending or income.

import { dbExec } from "../../db.js";
import { WAITING } from "./transaction.js";

/** How many days the two sides of a transfer may lie apart. */
export const PAIR_DAYS = 3;

// A waiting row, read through the queue's partial index, which holds the
// date and the amount: the few days around each row shown are all it reads.
// The terms stand as the index has them.
const QUEUE_INDEX = "index_transactions_unassigned_on_deleted_at_and_date_and_amount";
const PARTNER_WAITING =
  "partner.deleted_at IS NULL AND partner.budget_category_id IS NULL AND partner.is_income = 0 AND partner.untracked = 0";

// For each given row that waits: the waiting row of another account with
// the opposite amount to the cent, at most PAIR_DAYS away; the closest date
// first, then the oldest row.
const PARTNERS_SQL = `WITH shown AS (
  SELECT transactions.id, transactions.account_id, transactions.amount, transactions.date FROM transactions
  WHERE transactions.id IN (SELECT value FROM json_each(?)) AND transactions.amount <> 0 AND ${WAITING}),
ranked AS (
  SELECT shown.id, partner.id AS pair_id, partner.account_id AS pair_account_id,
    ROW_NUMBER() OVER (PARTITION BY shown.id
      ORDER BY abs(julianday(partner.date) - julianday(shown.date)), partner.id) AS place
  FROM shown INNER JOIN transactions AS partner INDEXED BY ${QUEUE_INDEX}
    ON ${PARTNER_WAITING}
    AND partner.date >= date(shown.date, '-${PAIR_DAYS} days') AND partner.date <= date(shown.date, '+${PAIR_DAYS} days')
    AND round((partner.amount + shown.amount) * 100) = 0 AND partner.account_id <> shown.account_id
  WHERE NOT EXISTS (SELECT 1 FROM transaction_splits WHERE transaction_splits.transaction_id = partner.id))
SELECT ranked.id, ranked.pair_id, accounts.name AS pair_account_name
FROM ranked LEFT JOIN accounts ON accounts.id = ranked.pair_account_id
WHERE ranked.place = 1`;

/**
 * Adds to each of `rows` (transaction records of a list) that forms a
 * transfer pair `pair_id` and `pair_account_name`: the other row and its
 * account's name. One read for all the rows; rows that form no pair are left
 * as they are. Each row names its own closest partner, so with several
 * candidates two rows may name the same third. Answers `rows`.
 */
export async function addTransferPartners(rows) {
  const ids = rows.filter((row) => !row.deleted_at && !row.untracked && !row.is_income).map((row) => row.id);
  if (ids.length === 0) return rows;
  const partners = await dbExec(PARTNERS_SQL, [JSON.stringify(ids)]);
  const byId = new Map(partners.map((partner) => [partner.id, partner]));
  for (const row of rows) {
    const partner = byId.get(row.id);
    if (!partner) continue;
    row.pair_id = partner.pair_id;
    row.pair_account_name = partner.pair_account_name ?? "";
  }
  return rows;
}
