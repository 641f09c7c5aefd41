// The schema of the store as an ordered list of migrations, each one
// statement (`sql`) or a few that stand or fall together (`statements`, run in
// one database transaction). Entries run in list order, not number order: 20
// was shipped before 19.

import { dbBatch, dbExec, dbRun } from "./db.js";

// Among live bank rows equal in account, date, amount and name, only the
// first stored one stays. Also run at any time by the transaction model.
export const DEDUPLICATE_BANK_TRANSACTIONS_SQL = `DELETE FROM transactions
WHERE deleted_at IS NULL
  AND plaid_transaction_id IS NOT NULL
  AND id NOT IN (
    SELECT MIN(id) FROM transactions
    WHERE deleted_at IS NULL AND plaid_transaction_id IS NOT NULL
    GROUP BY account_id, date, amount, name
  )`;

export const MIGRATIONS = Object.freeze([
  {
    version: 1,
    sql: `CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY
)`,
  },
  {
    version: 2,
    sql: `CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL DEFAULT '',
  created_at TEXT,
  updated_at TEXT
)`,
  },
  { version: 3, sql: "CREATE UNIQUE INDEX IF NOT EXISTS index_users_on_email ON users (email)" },
  {
    version: 4,
    sql: `CREATE TABLE IF NOT EXISTS category_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT,
  updated_at TEXT
)`,
  },
  { version: 5, sql: "CREATE INDEX IF NOT EXISTS index_category_groups_on_position ON category_groups (position)" },
  {
    version: 6,
    sql: `CREATE TABLE IF NOT EXISTS budgets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  total_income REAL NOT NULL DEFAULT 0.0,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (user_id) REFERENCES users (id)
)`,
  },
  {
    version: 7,
    sql: "CREATE UNIQUE INDEX IF NOT EXISTS index_budgets_on_user_id_and_month ON budgets (user_id, month)",
  },
  {
    version: 8,
    sql: `CREATE TABLE IF NOT EXISTS budget_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  budget_id INTEGER NOT NULL,
  category_group_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  emoji TEXT,
  planned_amount REAL NOT NULL DEFAULT 0.0,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (budget_id) REFERENCES budgets (id),
  FOREIGN KEY (category_group_id) REFERENCES category_groups (id)
)`,
  },
  {
    version: 9,
    sql: `CREATE TABLE IF NOT EXISTS plaid_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  access_token TEXT,
  item_id TEXT,
  institution_id TEXT,
  institution_name TEXT,
  cursor TEXT,
  proxy_external_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (user_id) REFERENCES users (id)
)`,
  },
  {
    version: 10,
    sql: `CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  plaid_item_id INTEGER NOT NULL,
  plaid_account_id TEXT NOT NULL,
  name TEXT,
  official_name TEXT,
  mask TEXT,
  account_type TEXT,
  subtype TEXT,
  available_balance REAL,
  current_balance REAL,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (plaid_item_id) REFERENCES plaid_items (id)
)`,
  },
  {
    version: 11,
    sql: "CREATE UNIQUE INDEX IF NOT EXISTS index_accounts_on_plaid_account_id ON accounts (plaid_account_id)",
  },
  {
    version: 12,
    sql: `CREATE TABLE IF NOT EXISTS transactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  budget_category_id INTEGER,
  plaid_transaction_id TEXT,
  name TEXT,
  merchant_name TEXT,
  amount REAL NOT NULL,
  date TEXT NOT NULL,
  pending INTEGER NOT NULL DEFAULT 0,
  is_income INTEGER NOT NULL DEFAULT 0,
  untracked INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  plaid_category TEXT,
  deleted_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (account_id) REFERENCES accounts (id),
  FOREIGN KEY (budget_category_id) REFERENCES budget_categories (id)
)`,
  },
  {
    version: 13,
    sql: `CREATE UNIQUE INDEX IF NOT EXISTS index_transactions_on_plaid_transaction_id
  ON transactions (plaid_transaction_id) WHERE plaid_transaction_id IS NOT NULL`,
  },
  { version: 14, sql: "CREATE INDEX IF NOT EXISTS index_transactions_on_date ON transactions (date)" },
  { version: 15, sql: "CREATE INDEX IF NOT EXISTS index_transactions_on_deleted_at ON transactions (deleted_at)" },
  {
    version: 16,
    sql: `CREATE TABLE IF NOT EXISTS transaction_splits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  transaction_id INTEGER NOT NULL,
  budget_category_id INTEGER NOT NULL,
  amount REAL NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (transaction_id) REFERENCES transactions (id),
  FOREIGN KEY (budget_category_id) REFERENCES budget_categories (id)
)`,
  },
  {
    version: 17,
    sql: `CREATE TABLE IF NOT EXISTS sinking_funds (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  emoji TEXT,
  goal_amount REAL NOT NULL DEFAULT 0.0,
  current_amount REAL NOT NULL DEFAULT 0.0,
  target_date TEXT,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (user_id) REFERENCES users (id)
)`,
  },
  {
    version: 18,
    sql: `CREATE TABLE IF NOT EXISTS merchant_rules (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  budget_category_id INTEGER NOT NULL,
  pattern TEXT,
  created_at TEXT,
  updated_at TEXT,
  FOREIGN KEY (user_id) REFERENCES users (id),
  FOREIGN KEY (budget_category_id) REFERENCES budget_categories (id)
)`,
  },
  { version: 20, sql: "ALTER TABLE transactions ADD COLUMN original_date TEXT", addsColumn: ["transactions", "original_date"] },
  { version: 19, sql: DEDUPLICATE_BANK_TRANSACTIONS_SQL },
  // Indexes for stores with years of history: every page reads one month or
  // one page of rows, and these let it find them without reading the rest.
  // A store of an earlier build gains them at its next start.
  //
  // Live rows newest first; an index's entries end with the row id, so this
  // one also gives the lists' order (date, then id) without a sort.
  {
    version: 21,
    sql: "CREATE INDEX IF NOT EXISTS index_transactions_on_deleted_at_and_date ON transactions (deleted_at, date)",
  },
  {
    version: 22,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_on_account_id_and_deleted_at_and_date
  ON transactions (account_id, deleted_at, date)`,
  },
  // Only assigned rows: a lookup of one category never reads the unassigned ones,
  // and the unassigned queue is left to its own index below.
  {
    version: 23,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_on_budget_category_id
  ON transactions (budget_category_id) WHERE budget_category_id IS NOT NULL`,
  },
  // The unassigned queue holds a few rows of many; counting or paging it reads
  // only them. A query uses it when its WHERE has these four terms as written.
  {
    version: 24,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_unassigned_on_deleted_at_and_date
  ON transactions (deleted_at, date)
  WHERE deleted_at IS NULL AND budget_category_id IS NULL AND is_income = 0 AND untracked = 0`,
  },
  {
    version: 25,
    sql: "CREATE INDEX IF NOT EXISTS index_transaction_splits_on_transaction_id ON transaction_splits (transaction_id)",
  },
  {
    version: 26,
    sql: `CREATE INDEX IF NOT EXISTS index_transaction_splits_on_budget_category_id
  ON transaction_splits (budget_category_id)`,
  },
  {
    version: 27,
    sql: "CREATE INDEX IF NOT EXISTS index_budget_categories_on_budget_id ON budget_categories (budget_id)",
  },
  // Spending (live, neither income nor transfer) by date, with every column
  // its monthly sums read, so the reports read this index alone. Like the
  // queue's, it serves queries whose WHERE has its three terms as written.
  {
    version: 28,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_spending_on_date_and_amount
  ON transactions (deleted_at, date, amount, is_income, untracked)
  WHERE deleted_at IS NULL AND is_income = 0 AND untracked = 0`,
  },
  // Statement import: what recognises an imported row when the same statement,
  // or an overlapping one, is imported again. Imported rows carry no bank id,
  // so the removal of duplicate bank rows never touches them.
  {
    version: 29,
    sql: "ALTER TABLE transactions ADD COLUMN import_key TEXT",
    addsColumn: ["transactions", "import_key"],
  },
  {
    version: 30,
    sql: `CREATE UNIQUE INDEX IF NOT EXISTS index_transactions_on_account_id_and_import_key
  ON transactions (account_id, import_key) WHERE import_key IS NOT NULL`,
  },
  // A category's live rows in the list ordering, and the rows its split parts
  // name, so that its page reads thirty rows without sorting its history.
  {
    version: 31,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_live_on_budget_category_id_and_date
  ON transactions (budget_category_id, date) WHERE deleted_at IS NULL`,
  },
  {
    version: 32,
    sql: `CREATE INDEX IF NOT EXISTS index_transaction_splits_on_budget_category_id_and_transaction_id
  ON transaction_splits (budget_category_id, transaction_id)`,
  },
  // A transaction divided into splits counts by its parts alone. An earlier
  // build let a category be chosen for a row that was already split, so a
  // row could carry both; it keeps its parts.
  {
    version: 33,
    sql: `UPDATE transactions SET budget_category_id = NULL
  WHERE budget_category_id IS NOT NULL AND id IN (SELECT transaction_id FROM transaction_splits)`,
  },
  // A category's spending read from the index alone: its live rows that are
  // neither income nor transfers, with their amounts. The terms' columns are
  // in the index too, as SQLite reads them from the row otherwise.
  {
    version: 34,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_spending_on_budget_category_id_and_amount
  ON transactions (budget_category_id, amount, deleted_at, is_income, untracked)
  WHERE budget_category_id IS NOT NULL AND deleted_at IS NULL AND is_income = 0 AND untracked = 0`,
  },
  // The date a cash or imported account's stored balance stands at (a
  // statement's own balance); rows dated after it move the balance shown.
  {
    version: 35,
    sql: "ALTER TABLE accounts ADD COLUMN balance_date TEXT",
    addsColumn: ["accounts", "balance_date"],
  },
  // An account an earlier build imported kept its statement's balance with no
  // date; it stands at the newest row that import stored (stored with the
  // account, so at the account's own creation time).
  {
    version: 36,
    sql: `UPDATE accounts SET balance_date = (SELECT MAX(date) FROM transactions
    WHERE transactions.account_id = accounts.id AND transactions.created_at = accounts.created_at)
  WHERE balance_date IS NULL AND current_balance IS NOT NULL
    AND plaid_item_id IN (SELECT id FROM plaid_items WHERE institution_id = 'import')`,
  },
  // The unassigned queue's index with the amounts too, so a month's money in
  // and out that waits for a decision is summed from the index alone. The
  // old one goes only once the new one stands.
  {
    version: 37,
    sql: `CREATE INDEX IF NOT EXISTS index_transactions_unassigned_on_deleted_at_and_date_and_amount
  ON transactions (deleted_at, date, amount, budget_category_id, is_income, untracked)
  WHERE deleted_at IS NULL AND budget_category_id IS NULL AND is_income = 0 AND untracked = 0`,
  },
  { version: 38, sql: "DROP INDEX IF EXISTS index_transactions_unassigned_on_deleted_at_and_date" },
  // The bank's fields the user changed by hand on a synced row, each with the
  // bank's latest value (a JSON object): a sync keeps the user's value and
  // refreshes only the bank's copy beside it.
  {
    version: 39,
    sql: "ALTER TABLE transactions ADD COLUMN hand_edits TEXT",
    addsColumn: ["transactions", "hand_edits"],
  },
  // The undo history: each user action's changes as one SQLite changeset,
  // kept in the store so it outlives a restart. The host writes and reads it.
  {
    version: 40,
    sql: `CREATE TABLE IF NOT EXISTS undo_steps (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  position INTEGER NOT NULL,
  token TEXT NOT NULL,
  label TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'page',
  changeset BLOB NOT NULL,
  undone INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
)`,
  },
  { version: 41, sql: "CREATE INDEX IF NOT EXISTS index_undo_steps_on_position ON undo_steps (position)" },
  // Envelopes: a category that rolls over keeps what is left (or overspent)
  // for the same category next month. Categories already in a store stay off,
  // so no figure changes on the update; new ones are created with it on.
  {
    version: 42,
    sql: "ALTER TABLE budget_categories ADD COLUMN rolls_over INTEGER NOT NULL DEFAULT 0",
    addsColumn: ["budget_categories", "rolls_over"],
  },
  // A category's target: 'monthly' (an amount each month), 'by_date' (an
  // amount by target_date) or 'balance' (an available amount to reach).
  {
    version: 43,
    sql: "ALTER TABLE budget_categories ADD COLUMN target_kind TEXT",
    addsColumn: ["budget_categories", "target_kind"],
  },
  {
    version: 44,
    sql: "ALTER TABLE budget_categories ADD COLUMN target_amount REAL",
    addsColumn: ["budget_categories", "target_amount"],
  },
  {
    version: 45,
    sql: "ALTER TABLE budget_categories ADD COLUMN target_date TEXT",
    addsColumn: ["budget_categories", "target_date"],
  },
  // The budget's own settings: one row, there from the start, so that turning
  // a setting on and off is an update that undo takes back.
  {
    version: 46,
    statements: [
      `CREATE TABLE IF NOT EXISTS budget_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  carry_to_assign INTEGER NOT NULL DEFAULT 0,
  created_at TEXT,
  updated_at TEXT
)`,
      "INSERT OR IGNORE INTO budget_settings (id, carry_to_assign, created_at, updated_at) VALUES (1, 0, datetime('now'), datetime('now'))",
    ],
  },
  // What each month carries in from the month before, worked out once and
  // kept: per category key (carry_cache) and the month's own row with the To
  // Assign carry (carry_month_cache; a month's carries stand only with it).
  // The generation counts the changes, so that carries worked out while a
  // change came in are not stored. Tables named *_cache are never recorded in
  // the undo history: the triggers below keep them right, undo included.
  {
    version: 47,
    statements: [
      `CREATE TABLE IF NOT EXISTS carry_month_cache (
  month_key TEXT PRIMARY KEY,
  to_assign_carried REAL NOT NULL
) WITHOUT ROWID`,
      `CREATE TABLE IF NOT EXISTS carry_cache (
  month_key TEXT NOT NULL,
  category_key TEXT NOT NULL,
  carried REAL NOT NULL,
  PRIMARY KEY (month_key, category_key)
) WITHOUT ROWID`,
      `CREATE TABLE IF NOT EXISTS carry_generation_cache (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  generation INTEGER NOT NULL
)`,
      "INSERT OR IGNORE INTO carry_generation_cache (id, generation) VALUES (1, 0)",
      `CREATE TRIGGER IF NOT EXISTS carry_cache_drop_month AFTER DELETE ON carry_month_cache
BEGIN DELETE FROM carry_cache WHERE month_key = OLD.month_key; END`,
    ],
  },
  // Every change to what a month's figures are made of drops the carries of
  // the months after it, in the change's own transaction.
  { version: 48, statements: carryTriggers() },
  // A category's place in its group, set when the user moves it. Every
  // category of a store from before starts at 0, so its group keeps the
  // order by name it always had.
  {
    version: 50,
    sql: "ALTER TABLE budget_categories ADD COLUMN position INTEGER NOT NULL DEFAULT 0",
    addsColumn: ["budget_categories", "position"],
  },
  // A sinking fund may be tied to a category, known across months by its
  // group's name and its own name; what is spent in it from tied_on (a day,
  // YYYY-MM-DD) on counts toward the fund.
  {
    version: 53,
    sql: "ALTER TABLE sinking_funds ADD COLUMN tied_group_name TEXT",
    addsColumn: ["sinking_funds", "tied_group_name"],
  },
  {
    version: 54,
    sql: "ALTER TABLE sinking_funds ADD COLUMN tied_category_name TEXT",
    addsColumn: ["sinking_funds", "tied_category_name"],
  },
  { version: 55, sql: "ALTER TABLE sinking_funds ADD COLUMN tied_on TEXT", addsColumn: ["sinking_funds", "tied_on"] },
  // Scheduled transactions: a recurrence the app enters as transactions when
  // due. Amounts follow the transactions' sign rule; an "about" amount allows
  // amount_tolerance either way when a bank's copy is matched to it.
  {
    version: 60,
    sql: `CREATE TABLE IF NOT EXISTS schedules (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  merchant_name TEXT,
  amount REAL NOT NULL,
  amount_tolerance REAL NOT NULL DEFAULT 0,
  account_id INTEGER,
  budget_category_id INTEGER,
  frequency TEXT NOT NULL,
  interval INTEGER NOT NULL DEFAULT 1,
  start_date TEXT NOT NULL,
  day_of_month INTEGER,
  end_date TEXT,
  occurrence_count INTEGER,
  needs_approval INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT
)`,
  },
  // Each occurrence a schedule has reached, once: entered as a transaction,
  // waiting for the user's approval, or skipped. The unique key is what makes
  // two starts at once enter a date only once.
  {
    version: 61,
    sql: `CREATE TABLE IF NOT EXISTS schedule_postings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  schedule_id INTEGER NOT NULL,
  scheduled_date TEXT NOT NULL,
  status TEXT NOT NULL,
  transaction_id INTEGER,
  created_at TEXT,
  updated_at TEXT
)`,
  },
  {
    version: 62,
    sql: `CREATE UNIQUE INDEX IF NOT EXISTS index_schedule_postings_on_schedule_id_and_scheduled_date
  ON schedule_postings (schedule_id, scheduled_date)`,
  },
  // The schedule a transaction was entered from, for matching a bank's copy to it.
  {
    version: 63,
    sql: "ALTER TABLE transactions ADD COLUMN schedule_id INTEGER",
    addsColumn: ["transactions", "schedule_id"],
  },
  // Reconciliation: rows the user ticked against a statement, and when a
  // statement's reconciliation took them in.
  {
    version: 64,
    sql: "ALTER TABLE transactions ADD COLUMN cleared INTEGER NOT NULL DEFAULT 0",
    addsColumn: ["transactions", "cleared"],
  },
  {
    version: 65,
    sql: "ALTER TABLE transactions ADD COLUMN reconciled_at TEXT",
    addsColumn: ["transactions", "reconciled_at"],
  },
  // The last statement an account was reconciled to.
  {
    version: 66,
    sql: "ALTER TABLE accounts ADD COLUMN reconciled_balance REAL",
    addsColumn: ["accounts", "reconciled_balance"],
  },
  {
    version: 67,
    sql: "ALTER TABLE accounts ADD COLUMN reconciled_date TEXT",
    addsColumn: ["accounts", "reconciled_date"],
  },
  // The first date a schedule's occurrences are entered from: those before it
  // came before the schedule was set up (or its dates last changed) and are
  // the user's own to enter. NULL enters from the start date.
  {
    version: 68,
    sql: "ALTER TABLE schedules ADD COLUMN entered_from TEXT",
    addsColumn: ["schedules", "entered_from"],
  },
  // When a bank's or a statement's copy took the place of a row the user
  // entered by hand or a schedule entered; such a row, once the bank settles
  // its pending copy, passes to the settled copy instead of being removed.
  {
    version: 72,
    sql: "ALTER TABLE transactions ADD COLUMN matched_at TEXT",
    addsColumn: ["transactions", "matched_at"],
  },
  {
    // Budget sync's own state. Every table named sync_* stays on this
    // computer: the host never sends their rows to the other computers.
    version: 80,
    statements: [
      `CREATE TABLE IF NOT EXISTS sync_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  budget_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  device_number INTEGER NOT NULL,
  last_seq INTEGER NOT NULL DEFAULT 0,
  hlc TEXT NOT NULL DEFAULT '',
  sent_batch INTEGER NOT NULL DEFAULT 0,
  sent_part INTEGER NOT NULL DEFAULT -1,
  enabled_at TEXT NOT NULL
)`,
      `CREATE TABLE IF NOT EXISTS sync_outbox (
  id INTEGER PRIMARY KEY,
  hlc TEXT NOT NULL,
  changeset BLOB NOT NULL
)`,
      `CREATE TABLE IF NOT EXISTS sync_inbox (
  device_id TEXT NOT NULL,
  batch INTEGER NOT NULL,
  part INTEGER NOT NULL,
  parts INTEGER NOT NULL,
  hlc TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (device_id, batch, part)
) WITHOUT ROWID`,
      `CREATE TABLE IF NOT EXISTS sync_clocks (
  tbl TEXT NOT NULL,
  pk TEXT NOT NULL,
  col TEXT NOT NULL,
  hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tbl, pk, col)
) WITHOUT ROWID`,
      `CREATE TABLE IF NOT EXISTS sync_seen (
  device_id TEXT PRIMARY KEY,
  batch INTEGER NOT NULL
) WITHOUT ROWID`,
      `CREATE TABLE IF NOT EXISTS sync_aliases (
  tbl TEXT NOT NULL,
  from_pk TEXT NOT NULL,
  to_pk TEXT NOT NULL,
  PRIMARY KEY (tbl, from_pk)
) WITHOUT ROWID`,
      `CREATE TABLE IF NOT EXISTS sync_split_flags (
  transaction_id INTEGER PRIMARY KEY,
  flagged_at TEXT NOT NULL
)`,
    ],
  },
]);

/**
 * Brings the store's schema up to date. `beforeChanges` is awaited once
 * before the first migration runs on a store that already has some applied,
 * so a copy of the store can be kept as it was.
 */
export async function runMigrations({ beforeChanges = null } = {}) {
  try {
    console.log("[migrations] transactions before migrations:", await countTransactions());
  } catch {
    // No transactions table yet: a new store.
  }

  await dbRun(MIGRATIONS[0].sql);
  const applied = new Set((await dbExec("SELECT version FROM schema_migrations")).map((row) => String(row.version)));

  const pending = MIGRATIONS.some(({ version }) => !applied.has(String(version)));
  if (pending && applied.size > 0 && beforeChanges) await beforeChanges();

  for (const { version, sql, statements, addsColumn } of MIGRATIONS) {
    if (applied.has(String(version))) continue;
    if (addsColumn && (await hasColumn(...addsColumn))) {
      // A start that stopped after the ALTER but before its row: the column is there.
      console.warn(`[migrations] ${addsColumn.join(".")} already present; recording version ${version}`);
    } else if (statements) {
      await dbBatch(statements.map((query) => ({ query, values: [] })));
    } else {
      await dbRun(sql);
    }
    await dbRun("INSERT INTO schema_migrations (version) VALUES (?)", [version]);
  }
  // A step recorded before a table gained columns no longer fits it: SQLite
  // would skip it on undo without a word. An updated store starts a fresh history.
  if (pending && applied.size > 0) await dbRun("DELETE FROM undo_steps");

  try {
    console.log("[migrations] transactions after migrations:", await countTransactions());
  } catch (error) {
    console.log("[migrations] could not count transactions:", error);
  }
}

// The carry triggers. Each names the months a change touches (month keys,
// YYYY-MM; a null names none) and drops the carries of every later month.
function carryTriggers() {
  const budgetMonth = (budgetId) => `(SELECT substr(month, 1, 7) FROM budgets WHERE id = ${budgetId})`;
  const categoryMonth = (categoryId) =>
    `(SELECT substr(budgets.month, 1, 7) FROM budget_categories INNER JOIN budgets ON budgets.id = budget_categories.budget_id
      WHERE budget_categories.id = ${categoryId})`;
  const splitMonths = (transactionId) =>
    `(SELECT MIN(substr(budgets.month, 1, 7)) FROM transaction_splits
      INNER JOIN budget_categories ON budget_categories.id = transaction_splits.budget_category_id
      INNER JOIN budgets ON budgets.id = budget_categories.budget_id
      WHERE transaction_splits.transaction_id = ${transactionId})`;
  const dropAfter = (months) => `UPDATE carry_generation_cache SET generation = generation + 1;
  DELETE FROM carry_month_cache WHERE month_key > (SELECT MIN(m) FROM (${months.map((month) => `SELECT ${month} AS m`).join(" UNION ALL ")}));`;
  const trigger = (name, event, months) =>
    `CREATE TRIGGER IF NOT EXISTS carry_cache_on_${name} AFTER ${event}
BEGIN
  ${dropAfter(months)}
END`;
  const txMonths = (row) => [`substr(${row}.date, 1, 7)`, categoryMonth(`${row}.budget_category_id`), splitMonths(`${row}.id`)];
  return [
    trigger("transactions_insert", "INSERT ON transactions", txMonths("NEW")),
    trigger(
      "transactions_update",
      "UPDATE OF amount, date, budget_category_id, deleted_at, is_income, untracked ON transactions",
      [...txMonths("OLD"), ...txMonths("NEW")],
    ),
    trigger("transactions_delete", "DELETE ON transactions", txMonths("OLD")),
    trigger("splits_insert", "INSERT ON transaction_splits", [categoryMonth("NEW.budget_category_id")]),
    trigger("splits_update", "UPDATE OF amount, budget_category_id, transaction_id ON transaction_splits", [
      categoryMonth("OLD.budget_category_id"),
      categoryMonth("NEW.budget_category_id"),
    ]),
    trigger("splits_delete", "DELETE ON transaction_splits", [categoryMonth("OLD.budget_category_id")]),
    trigger("categories_insert", "INSERT ON budget_categories", [budgetMonth("NEW.budget_id")]),
    trigger(
      "categories_update",
      "UPDATE OF planned_amount, rolls_over, name, category_group_id, budget_id ON budget_categories",
      [budgetMonth("OLD.budget_id"), budgetMonth("NEW.budget_id")],
    ),
    trigger("categories_delete", "DELETE ON budget_categories", [budgetMonth("OLD.budget_id")]),
    trigger("budgets_insert", "INSERT ON budgets", ["substr(NEW.month, 1, 7)"]),
    trigger("budgets_update", "UPDATE OF month, total_income ON budgets", ["substr(OLD.month, 1, 7)", "substr(NEW.month, 1, 7)"]),
    trigger("budgets_delete", "DELETE ON budgets", ["substr(OLD.month, 1, 7)"]),
    // A group's name is part of its categories' keys: every carry may change.
    `CREATE TRIGGER IF NOT EXISTS carry_cache_on_groups_update AFTER UPDATE OF name ON category_groups
BEGIN
  UPDATE carry_generation_cache SET generation = generation + 1;
  DELETE FROM carry_month_cache;
END`,
    `CREATE TRIGGER IF NOT EXISTS carry_cache_on_groups_delete AFTER DELETE ON category_groups
BEGIN
  UPDATE carry_generation_cache SET generation = generation + 1;
  DELETE FROM carry_month_cache;
END`,
  ];
}

async function countTransactions() {
  const [row] = await dbExec("SELECT COUNT(*) AS n FROM transactions");
  return row.n;
}

async function hasColumn(table, column) {
  const rows = await dbExec("SELECT name FROM pragma_table_info(?) WHERE name = ?", [table, column]);
  return rows.length > 0;
}
