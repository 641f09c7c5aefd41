// Storing an imported statement: its transactions, and the account it goes
// to when the user asked for a new one, in one database transaction, so a
// failure leaves the store exactly as it was.

import { dbBatch, dbExec } from "../../db.js";
import { MerchantRule, assignmentStatements } from "./merchant_rule.js";
import { monthOf } from "../rule_book.js";
import { importMatchStatement, matchNewCopies } from "./transaction_match.js";

// Connections of imported accounts carry this marker instead of a backend id,
// so bank sync never reaches them.
export const IMPORT_MARKER = "import";
export const IMPORTED_ACCOUNT_PREFIX = "import-";
// The cash account's connection; its balance, too, is kept from its rows.
const CASH_MARKER = "cash";

// The import connection of one institution; binds the marker, then the name.
const IMPORT_ITEM = "institution_id = ? AND proxy_external_id IS NULL AND institution_name = ?";

// Rows go in a few at a time: one statement per row would make the message
// to the native side, and its parsing, several times larger.
const ROWS_PER_STATEMENT = 500;
const TRANSACTION_COLUMNS =
  "id, account_id, name, merchant_name, notes, amount, date, pending, is_income, untracked, import_key, created_at, updated_at";
const TRANSACTION_VALUES = "(next_row_id('transactions'), (SELECT id FROM accounts WHERE plaid_account_id = ?), ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?)";

// A row whose key the account already holds, live or deleted, is left out:
// a transaction the user deleted stays deleted.
function insertTransactions(count) {
  return `INSERT INTO transactions (${TRANSACTION_COLUMNS}) VALUES ${Array(count).fill(TRANSACTION_VALUES).join(", ")}
ON CONFLICT (account_id, import_key) WHERE import_key IS NOT NULL DO NOTHING`;
}

/**
 * Which accounts already hold rows, live or deleted, with any of `keys`: a
 * map from account id to the set of those keys it holds. One query however
 * long the statement; it reads only imported rows, through the import-key index.
 */
export async function importKeyHolders(keys) {
  const holders = new Map();
  if (keys.length === 0) return holders;
  const rows = await dbExec(
    `SELECT transactions.account_id, transactions.import_key FROM accounts
INNER JOIN transactions ON transactions.account_id = accounts.id
  AND transactions.import_key IN (SELECT value FROM json_each(?))`,
    [JSON.stringify(keys)],
  );
  for (const { account_id: accountId, import_key: key } of rows) {
    if (!holders.has(accountId)) holders.set(accountId, new Set());
    holders.get(accountId).add(key);
  }
  return holders;
}

/**
 * Stores the transactions ({ date, amount, name, merchantName, notes,
 * importKey }) in the account: `accountId` of an existing one, or
 * `newAccount` ({ name, institution, accountType, subtype, mask }), created
 * under an import connection of that institution. The rows it adds get their
 * merchant rule's category. `balance` ({ current, available, date }, or null)
 * is the statement's own balance: a new account starts with it; a cash or
 * imported account takes it unless it holds one of a later date (a bank's
 * account keeps what the bank reports).
 * A row that matches one the user entered by hand or a schedule entered in
 * that account (see mvc/transaction_matching.js) is handed that row instead
 * of a row of its own.
 * Resolves to { accountId, added, matched, assigned }, `added` counting only
 * rows the account did not hold yet and stored as rows of their own,
 * `matched` those handed an entered row, and `assigned` the added rows a
 * rule assigned.
 * Rejects with SQLite's message, or when the existing account is gone; then
 * nothing was stored.
 */
export async function importStatement({ accountId, newAccount, transactions, balance = null, step = null }) {
  const now = new Date().toISOString();
  const statements = [];
  let accountKey;
  if (newAccount) {
    accountKey = IMPORTED_ACCOUNT_PREFIX + crypto.randomUUID();
    statements.push(...newAccountStatements(newAccount, balance, accountKey, now));
  } else {
    const [account] = await dbExec("SELECT plaid_account_id FROM accounts WHERE id = ?", [accountId]);
    if (!account) throw new Error("That account no longer exists; choose another one.");
    accountKey = account.plaid_account_id;
    if (balance) statements.push(balanceStatement(balance, accountKey, now));
  }
  // A new account holds nothing to match. A row matched takes the entered
  // row's place; its own insert is left out.
  const matched = newAccount ? new Map() : await matchStatementRows(transactions, accountId);
  const matchedAt = statements.length;
  statements.push(...[...matched].map(([index, row]) => importMatchStatement(row, transactions[index], accountKey, now)));
  const inserted = transactions.filter((_, index) => !matched.has(index));
  const first = statements.length;
  for (let start = 0; start < inserted.length; start += ROWS_PER_STATEMENT) {
    const chunk = inserted.slice(start, start + ROWS_PER_STATEMENT);
    statements.push({
      query: insertTransactions(chunk.length),
      values: chunk.flatMap((t) => [accountKey, t.name, t.merchantName ?? null, t.notes ?? null, t.amount, t.date, t.importKey, now, now]),
    });
  }

  const ruled = statements.length;
  statements.push(...(await ruleStatements(inserted, accountKey, now)));

  const results = await dbBatch(statements, step);
  const affected = (from, to) => results.slice(from, to).reduce((sum, result) => sum + (result?.rowsAffected ?? 0), 0);
  const [stored] = await dbExec("SELECT id FROM accounts WHERE plaid_account_id = ?", [accountKey]);
  return { accountId: stored.id, added: affected(first, ruled), matched: affected(matchedAt, first), assigned: affected(ruled) };
}

// Internal

// The statement's rows (by index) that take the place of an entered row of the account.
function matchStatementRows(transactions, accountId) {
  return matchNewCopies(
    transactions.map((t, index) => ({
      key: index,
      attrs: { account_id: accountId, amount: t.amount, date: t.date, name: t.name, merchant_name: t.merchantName ?? null },
    })),
  );
}

// Rows the account held already were left out of the insert and keep their
// own creation time, so only rows of this import carry `now`.
async function ruleStatements(transactions, accountKey, now) {
  const rows = transactions.map((t) => ({ key: t.importKey, date: t.date, name: t.name, merchant_name: t.merchantName }));
  const rules = await MerchantRule.book(rows.map(monthOf));
  if (rules.isEmpty) return [];
  return assignmentStatements(rules, rows, {
    keyOf: (row) => row.key,
    scope: `transactions.account_id = (SELECT id FROM accounts WHERE plaid_account_id = ?)
  AND transactions.import_key IN (SELECT value FROM json_each(?)) AND transactions.created_at = ?`,
    scopeValues: (keys) => [accountKey, JSON.stringify(keys), now],
    now,
  });
}

// An older statement's balance would undo what the rows since have told.
function balanceStatement(balance, accountKey, now) {
  return {
    query: `UPDATE accounts SET current_balance = ?, available_balance = ?, balance_date = ?, updated_at = ?
WHERE plaid_account_id = ? AND (balance_date IS NULL OR balance_date <= ?)
  AND plaid_item_id IN (SELECT id FROM plaid_items WHERE institution_id IN (?, ?))`,
    values: [balance.current, balance.available, balance.date, now, accountKey, balance.date, IMPORT_MARKER, CASH_MARKER],
  };
}

function newAccountStatements(account, balance, accountKey, now) {
  const institution = account.institution;
  return [
    {
      query: `INSERT INTO plaid_items (id, user_id, institution_name, institution_id, item_id, access_token, created_at, updated_at)
SELECT next_row_id('plaid_items'), 1, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM plaid_items WHERE ${IMPORT_ITEM})`,
      values: [institution, IMPORT_MARKER, IMPORT_MARKER, IMPORT_MARKER, now, now, IMPORT_MARKER, institution],
    },
    {
      query: `INSERT INTO accounts
  (id, plaid_item_id, plaid_account_id, name, official_name, mask, account_type, subtype,
   current_balance, available_balance, balance_date, created_at, updated_at)
VALUES (next_row_id('accounts'), (SELECT MIN(id) FROM plaid_items WHERE ${IMPORT_ITEM}), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      values: [
        IMPORT_MARKER,
        institution,
        accountKey,
        account.name,
        account.name,
        account.mask ?? null,
        account.accountType ?? null,
        account.subtype ?? null,
        balance?.current ?? null,
        balance?.available ?? null,
        balance?.date ?? null,
        now,
        now,
      ],
    },
  ];
}
