// The stored side of matching a bank's copy to a row the user entered by
// hand or a schedule entered (the rule is in mvc/transaction_matching.js):
// the rows a page's new records may replace, read before the page's batch,
// and the statements of that batch that hand those rows to the bank.

import { dbExec } from "../../db.js";
import { MATCH_DAYS, pairCopies } from "../transaction_matching.js";

// Live rows that no bank copy holds yet, near one of the given (account,
// date) places: the account's date index finds them, a few days a place.
const CANDIDATES_SQL = `WITH places(account_id, date) AS (
  SELECT DISTINCT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?))
SELECT DISTINCT transactions.id, transactions.account_id, transactions.amount, transactions.date, transactions.name,
  transactions.merchant_name, transactions.schedule_id, COALESCE(schedules.amount_tolerance, 0) AS amount_tolerance
FROM places
  INNER JOIN transactions ON transactions.account_id = places.account_id AND transactions.deleted_at IS NULL
    AND transactions.date >= date(places.date, '-${MATCH_DAYS} days') AND transactions.date <= date(places.date, '+${MATCH_DAYS} days')
  LEFT JOIN schedules ON schedules.id = transactions.schedule_id
WHERE transactions.plaid_transaction_id IS NULL AND transactions.import_key IS NULL`;

// The guard keeps a row that was deleted, or taken by another copy, since
// the read: the copy is then stored as a row of its own.
const UNMATCHED = "id = ? AND deleted_at IS NULL AND plaid_transaction_id IS NULL AND import_key IS NULL";

/**
 * Pairs new bank copies ({ key, attrs } with account_id, amount, date, name,
 * merchant_name) with the stored rows they replace; answers a Map from a
 * copy's key to its row. One read however many copies.
 */
export async function matchNewCopies(copies) {
  if (copies.length === 0) return new Map();
  const places = copies.map(({ attrs }) => [attrs.account_id, attrs.date]);
  const rows = await dbExec(CANDIDATES_SQL, [JSON.stringify(places)]);
  return pairCopies(copies, rows);
}

/**
 * The statement that hands `row` to the bank copy with id `plaidTransactionId`
 * and fields `attrs`, before the page's upsert, which then finds the row by
 * that id and stores the bank's fields as for any known id. A name typed by
 * hand stays: it is recorded as a hand edit, with the bank's value beside
 * it, as if the user had changed a synced row. A row entered from a
 * schedule takes the bank's names. The date and the amount are the bank's.
 */
export function syncMatchStatement(row, plaidTransactionId, attrs, now) {
  const edits = keptNames(row, attrs);
  return {
    query: `UPDATE transactions SET plaid_transaction_id = ?, hand_edits = ?, updated_at = ? WHERE ${UNMATCHED}`,
    values: [plaidTransactionId, Object.keys(edits).length ? JSON.stringify(edits) : null, now, row.id],
  };
}

/**
 * The statement that hands `row` to the statement's row `t` ({ date,
 * amount, name, merchantName, importKey }) of the account `accountKey`
 * (its plaid_account_id), with the same rule for names as a sync.
 */
export function importMatchStatement(row, t, accountKey, now) {
  const kept = keptNames(row, { name: t.name, merchant_name: t.merchantName ?? null });
  const name = Object.hasOwn(kept, "name") ? row.name : t.name;
  const merchant = Object.hasOwn(kept, "merchant_name") ? row.merchant_name : (t.merchantName ?? null);
  return {
    query: `UPDATE transactions SET import_key = ?, date = ?, amount = ?, name = ?, merchant_name = ?, updated_at = ?
WHERE ${UNMATCHED} AND account_id = (SELECT id FROM accounts WHERE plaid_account_id = ?)`,
    values: [t.importKey, t.date, t.amount, name, merchant, now, row.id, accountKey],
  };
}

// Internal

// The names of a hand-entered row that stay the user's: each that differs
// from the bank's, with the bank's value (a hand edit). Both stay, so the
// list goes on naming the row as the user typed it rather than by the bank's
// merchant.
function keptNames(row, attrs) {
  if (row.schedule_id !== null && row.schedule_id !== undefined) return {};
  const kept = {};
  for (const field of ["name", "merchant_name"]) {
    if ((row[field] ?? null) !== (attrs[field] ?? null)) kept[field] = attrs[field] ?? null;
  }
  return kept;
}
