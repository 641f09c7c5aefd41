// The writes of bank synchronisation, one database transaction per page of
// changes. A page stores exactly what storing its records one by one with
// Transaction.upsertByPlaidId, Transaction.destroyByPlaidId,
// PlaidItem.update and Account.updateBalanceByPlaidAccountId would store, in
// one round trip instead of hundreds; and a page either lands whole, cursor
// included, or not at all, so a sync that fails resumes at that page.

import { dbBatch, dbExec } from "../../db.js";
import { assignmentStatements } from "./merchant_rule.js";
import { HAND_EDITABLE } from "../hand_edits.js";
import { matchNewCopies, syncMatchStatement } from "./transaction_match.js";

// A known bank id, live or soft-deleted, gets the bank's fields overwritten
// but for those the user changed by hand, and keeps everything the user
// decided (category, marks, notes, splits, original date, deletion). A new one starts neither income nor transfer.
// Rows are taken in order, so an id twice on one page ends as its later record.
const UPSERT_COLUMNS = `id, account_id, amount, date, name, merchant_name, pending, plaid_category, plaid_transaction_id,
   is_income, untracked, created_at, updated_at`;
const UPSERT_ROW = "(next_row_id('transactions'), ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?)";
// A field the user changed by hand (a key of `hand_edits`) keeps the user's
// value; the bank's new value goes into that key instead, so the row can say
// where the bank differs.
const handKept = (field) =>
  `${field} = CASE WHEN json_type(transactions.hand_edits, '$.${field}') IS NULL THEN excluded.${field} ELSE transactions.${field} END`;
const UPSERT_CONFLICT = `ON CONFLICT (plaid_transaction_id) WHERE plaid_transaction_id IS NOT NULL DO UPDATE SET
  ${HAND_EDITABLE.map(handKept).join(", ")},
  hand_edits = json_replace(transactions.hand_edits, ${HAND_EDITABLE.map((field) => `'$.${field}', excluded.${field}`).join(", ")}),
  pending = excluded.pending, plaid_category = excluded.plaid_category, updated_at = excluded.updated_at`;
// At ten bound values a row, 100 rows stay far below SQLite's limit of bound values.
const ROWS_PER_STATEMENT = 100;

const SOFT_DELETE_SQL = "UPDATE transactions SET deleted_at = ?, updated_at = ? WHERE plaid_transaction_id = ?";
// Read before a page is stored, for its counts and its matching: which of its
// bank ids the app already holds (as a JSON list), and how many of the ids
// it removes are still listed.
const PAGE_COUNTS_SQL = `SELECT
  (SELECT json_group_array(DISTINCT plaid_transaction_id) FROM transactions
    WHERE plaid_transaction_id IN (SELECT value FROM json_each(?))) AS known,
  (SELECT COUNT(DISTINCT plaid_transaction_id) FROM transactions
    WHERE deleted_at IS NULL AND plaid_transaction_id IN (SELECT value FROM json_each(?))) AS live`;
const STORE_CURSOR_SQL = "UPDATE plaid_items SET cursor = ?, updated_at = ? WHERE id = ?";
const STORE_BALANCE_SQL =
  "UPDATE accounts SET current_balance = ?, available_balance = ?, updated_at = ? WHERE plaid_account_id = ?";

/** Local account ids by Plaid account id, for matching the bank's records. */
export async function accountIdsByPlaidId() {
  const rows = await dbExec("SELECT id, plaid_account_id FROM accounts");
  return new Map(rows.map((row) => [row.plaid_account_id, row.id]));
}

/**
 * Stores one page of changes in order: `transactions` ({ plaidTransactionId,
 * attrs } with the fields of the bank-sync mapping), the soft deletes of
 * `removedIds`, the item's `cursor` (when both are given) and the
 * `balances` ({ plaidAccountId, current, available }) of known accounts.
 * With `rules` (a RuleBook that knows the page's months), the transactions
 * the page adds get their rule's category. A bank id the app does not know
 * whose record matches a row entered by hand or from a schedule (see
 * mvc/transaction_matching.js) is handed that row instead of a row of its
 * own; the row keeps everything the user decided. When the bank settles the
 * pending copy of such a row, the settled copy takes the row over (an
 * update, not a removal and a new row). Resolves to what the page did to the
 * local rows: { added, matched, updated, removed } (a bank id the
 * app did not know stored as a new row, or handed an entered row; one it
 * knew; a listed row soft-deleted), with the bank ids it knew (knownIds) and
 * those it did not (newIds). With `step`, the page joins that undo
 * step. Rejects with SQLite's message; then nothing of the page is stored.
 */
export async function storeSyncPage({
  transactions = [],
  removedIds = [],
  itemId = null,
  cursor = null,
  balances = [],
  rules = null,
  step = null,
}) {
  const now = new Date().toISOString();
  const ids = [...new Set(transactions.map(({ plaidTransactionId }) => plaidTransactionId))];
  const [{ known: knownText, live }] = await dbExec(PAGE_COUNTS_SQL, [JSON.stringify(ids), JSON.stringify(removedIds)]);
  const known = new Set(JSON.parse(knownText));
  const copies = transactions
    .filter(({ plaidTransactionId }) => !known.has(plaidTransactionId))
    .map(({ plaidTransactionId, attrs }) => ({ key: plaidTransactionId, attrs }));
  const matched = await matchNewCopies(copies, removedIds);
  // A settled copy that takes over its pending copy's row is that row's update, not a match.
  const settled = [...matched.values()].filter((row) => row.settling_id !== null).length;
  // Each matched row takes its copy's id first, so the upsert below finds it
  // by that id and stores the bank's fields on it instead of a new row.
  const lastAttrs = new Map(transactions.map(({ plaidTransactionId, attrs }) => [plaidTransactionId, attrs]));
  const statements = [
    ...[...matched].map(([plaidTransactionId, row]) => syncMatchStatement(row, plaidTransactionId, lastAttrs.get(plaidTransactionId), now)),
    ...chunks(transactions, ROWS_PER_STATEMENT).map((rows) => upsertStatement(rows, now)),
    ...(rules ? newRowRuleStatements(rules, transactions, now) : []),
    ...removedIds.map((plaidTransactionId) => ({ query: SOFT_DELETE_SQL, values: [now, now, plaidTransactionId] })),
  ];
  if (cursor && itemId !== null) statements.push({ query: STORE_CURSOR_SQL, values: [cursor, now, itemId] });
  for (const { plaidAccountId, current, available } of balances) {
    statements.push({ query: STORE_BALANCE_SQL, values: [current ?? null, available ?? null, now, plaidAccountId] });
  }
  if (statements.length) await dbBatch(statements, step);
  return {
    added: ids.length - known.size - matched.size,
    matched: matched.size - settled,
    updated: known.size + settled,
    removed: live - settled,
    knownIds: [...known],
    newIds: ids.filter((id) => !known.has(id)),
  };
}

// Internal

// One statement for many rows: a page costs one statement to prepare, not a hundred.
function upsertStatement(rows, now) {
  const values = rows.flatMap(({ plaidTransactionId, attrs }) => {
    const { account_id, amount, date, name, merchant_name, pending, plaid_category } = attrs;
    return [account_id, amount, date, name, merchant_name, pending, plaid_category, plaidTransactionId, now, now];
  });
  return {
    query: `INSERT INTO transactions (${UPSERT_COLUMNS}) VALUES ${rows.map(() => UPSERT_ROW).join(", ")} ${UPSERT_CONFLICT}`,
    values: values.map((value) => value ?? null),
  };
}

// A row this page inserted carries the page's time as its creation time; a
// row the bank had sent before keeps its own, so rules never touch it.
function newRowRuleStatements(rules, transactions, now) {
  return assignmentStatements(
    rules,
    transactions.map(({ plaidTransactionId, attrs }) => ({ ...attrs, plaidTransactionId })),
    {
      keyOf: (row) => row.plaidTransactionId,
      scope: "transactions.plaid_transaction_id IN (SELECT value FROM json_each(?)) AND transactions.created_at = ?",
      scopeValues: (keys) => [JSON.stringify(keys), now],
      now,
    },
  );
}

function chunks(list, size) {
  const parts = [];
  for (let at = 0; at < list.length; at += size) parts.push(list.slice(at, at + size));
  return parts;
}
