// The stored side of matching a bank's copy to a row the user entered by
// hand or a schedule entered (the rule is in mvc/transaction_matching.js):
// the rows a page's new records may replace, read before the page's batch,
// and the statements of that batch that hand those rows to the bank.

import { dbExec } from "../../db.js";
import { MATCH_DAYS, pairCopies } from "../transaction_matching.js";

// Live rows that no bank copy holds yet, near one of the given (account,
// date) places: the account's date index finds them, a few days a place.
// Beside them, the matched rows whose pending bank copy the page removes,
// compared by the bank's names where the user's were kept: the settled copy
// that matches one takes it over.
const CANDIDATES_SQL = `WITH places(account_id, date) AS (
  SELECT DISTINCT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?))
SELECT DISTINCT transactions.id, transactions.account_id, transactions.amount, transactions.date, transactions.name,
  transactions.merchant_name, transactions.schedule_id, COALESCE(schedules.amount_tolerance, 0) AS amount_tolerance,
  NULL AS settling_id
FROM places
  INNER JOIN transactions ON transactions.account_id = places.account_id AND transactions.deleted_at IS NULL
    AND transactions.date >= date(places.date, '-${MATCH_DAYS} days') AND transactions.date <= date(places.date, '+${MATCH_DAYS} days')
  LEFT JOIN schedules ON schedules.id = transactions.schedule_id
WHERE transactions.plaid_transaction_id IS NULL AND transactions.import_key IS NULL
UNION ALL
SELECT transactions.id, transactions.account_id, transactions.amount, transactions.date,
  COALESCE(json_extract(transactions.hand_edits, '$.name'), transactions.name),
  COALESCE(json_extract(transactions.hand_edits, '$.merchant_name'), transactions.merchant_name),
  transactions.schedule_id, COALESCE(schedules.amount_tolerance, 0), transactions.plaid_transaction_id
FROM transactions LEFT JOIN schedules ON schedules.id = transactions.schedule_id
WHERE transactions.plaid_transaction_id IN (SELECT value FROM json_each(?))
  AND transactions.deleted_at IS NULL AND transactions.pending = 1 AND transactions.matched_at IS NOT NULL`;

// The guard keeps a row that was deleted, or taken by another copy, since
// the read: the copy is then stored as a row of its own.
const UNMATCHED = "id = ? AND deleted_at IS NULL AND plaid_transaction_id IS NULL AND import_key IS NULL";

/**
 * Pairs new bank copies ({ key, attrs } with account_id, amount, date, name,
 * merchant_name) with the stored rows they replace; answers a Map from a
 * copy's key to its row. A row whose pending bank copy is among
 * `settlingIds` (the bank ids the same page removes) and that had taken the
 * place of an entered row is a candidate too, with `settling_id` its bank
 * id. One read however many copies.
 */
export async function matchNewCopies(copies, settlingIds = []) {
  if (copies.length === 0) return new Map();
  const places = copies.map(({ attrs }) => [attrs.account_id, attrs.date]);
  const rows = await dbExec(CANDIDATES_SQL, [JSON.stringify(places), JSON.stringify(settlingIds)]);
  return pairCopies(copies, rows);
}

/**
 * The statement that hands `row` to the bank copy with id `plaidTransactionId`
 * and fields `attrs`, before the page's upsert, which then finds the row by
 * that id and stores the bank's fields as for any known id. A name typed by
 * hand stays: it is recorded as a hand edit, with the bank's value beside
 * it, as if the user had changed a synced row. A row entered from a
 * schedule takes the bank's names. The date and the amount are the bank's.
 * A row that held the pending copy (`settling_id`) only changes its bank
 * id: its hand edits stand, and the page's removal of the pending id finds
 * no row any more.
 */
export function syncMatchStatement(row, plaidTransactionId, attrs, now) {
  if (row.settling_id !== null && row.settling_id !== undefined) {
    return {
      query: "UPDATE transactions SET plaid_transaction_id = ?, updated_at = ? WHERE id = ? AND plaid_transaction_id = ? AND deleted_at IS NULL",
      values: [plaidTransactionId, now, row.id, row.settling_id],
    };
  }
  const edits = keptNames(row, attrs);
  return {
    query: `UPDATE transactions SET plaid_transaction_id = ?, hand_edits = ?, matched_at = ?, updated_at = ? WHERE ${UNMATCHED}`,
    values: [plaidTransactionId, Object.keys(edits).length ? JSON.stringify(edits) : null, now, now, row.id],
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
    query: `UPDATE transactions SET import_key = ?, date = ?, amount = ?, name = ?, merchant_name = ?, matched_at = ?, updated_at = ?
WHERE ${UNMATCHED} AND account_id = (SELECT id FROM accounts WHERE plaid_account_id = ?)`,
    values: [t.importKey, t.date, t.amount, name, merchant, now, now, row.id, accountKey],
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
