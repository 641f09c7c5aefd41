// Fills a freshly migrated store with a few years of a household's budgeting:
// 24 months ending with the current one, 200 categories a month in 12 groups,
// 5 accounts, and any number of transactions spread evenly over the days up
// to today, of which 2% are split, 1% income, 1% transfers, 5% unassigned and
// 0.5% soft-deleted. Rows are derived from their ordinal by fixed arithmetic,
// so every run builds the same store for the same day.
//
// Each statement is one INSERT ... SELECT run through the app's own SQL
// service, so the store has exactly the schema the app made.

export const MONTHS = 24;
export const CATEGORIES_PER_MONTH = 200;
export const GROUPS = 12;
export const ACCOUNTS = 5;

const pad = (n) => String(n).padStart(2, "0");
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The month keys of the store, oldest first, ending with the current local month. */
export function monthKeys(today = new Date()) {
  return Array.from({ length: MONTHS }, (_, i) => {
    const d = new Date(today.getFullYear(), today.getMonth() - (MONTHS - 1 - i), 1);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}`;
  });
}

/** The days from the first of the store's first month up to today, both counted. */
export function historyDays(today = new Date()) {
  return Math.round((Date.parse(localDate(today)) - Date.parse(`${monthKeys(today)[0]}-01`)) / 86400000) + 1;
}

/**
 * The statements and their values that fill a migrated, empty store with
 * `count` transactions; with `days`, they fall in only the last `days` days
 * up to today (the budgets and categories still cover every month).
 */
export function fillStatements(count, today = new Date(), { days = historyDays(today) } = {}) {
  const months = monthKeys(today);
  const last = localDate(today);
  const first = localDate(new Date(today.getFullYear(), today.getMonth(), today.getDate() - (days - 1)));
  const stamp = `${last}T12:00:00.000Z`;
  const pendingFrom = localDate(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 3));

  // The first category id of each month's budget; categories are stored month by month.
  const firstCategory = `first_category(month, id) AS (
    SELECT substr(budgets.month, 1, 7), MIN(budget_categories.id)
    FROM budgets JOIN budget_categories ON budget_categories.budget_id = budgets.id GROUP BY budgets.id)`;
  // A transaction's class by its ordinal: 0–9 income, 10–19 transfer, 20–39
  // split, 40–89 unassigned, 90–94 deleted, the rest assigned (per mille).
  const kind = "((n * 7919) % 1000)";
  // A third of the assigned spending goes to the month's first category, as
  // groceries would; the rest spreads over all 200.
  const categoryOffset = `(CASE WHEN (n * 104729) % 1000 < 300 THEN 0 ELSE (n * 104729) % ${CATEGORIES_PER_MONTH} END)`;

  return [
    [
      `WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < ?)
       INSERT INTO category_groups (name, position, created_at, updated_at)
       SELECT 'Group ' || printf('%02d', n), n, ?, ? FROM seq`,
      [GROUPS, stamp, stamp],
    ],
    [
      `INSERT INTO budgets (user_id, month, total_income, created_at, updated_at)
       SELECT 1, value || '-01', 0, ?, ? FROM json_each(?) ORDER BY key`,
      [stamp, stamp, JSON.stringify(months)],
    ],
    [
      `WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < ? - 1),
       first_group(id) AS (SELECT MIN(id) FROM category_groups)
       INSERT INTO budget_categories (budget_id, category_group_id, name, emoji, planned_amount, created_at, updated_at)
       SELECT budgets.id, first_group.id + seq.n % ?, 'Category ' || printf('%03d', seq.n),
         CASE WHEN seq.n % 5 = 0 THEN '🛒' END, 50 + (seq.n * 37) % 400, ?, ?
       FROM budgets, seq, first_group ORDER BY budgets.month, seq.n`,
      [CATEGORIES_PER_MONTH, GROUPS, stamp, stamp],
    ],
    [
      `INSERT INTO plaid_items (user_id, access_token, item_id, institution_name, proxy_external_id, created_at, updated_at)
       VALUES (1, 'proxy', 'ext-bench-1', 'First Bench Bank', 'ext-bench-1', ?, ?),
              (1, 'proxy', 'ext-bench-2', 'Second Bench Bank', 'ext-bench-2', ?, ?)`,
      [stamp, stamp, stamp, stamp],
    ],
    [
      `WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < ? - 1),
       items(first) AS (SELECT MIN(id) FROM plaid_items)
       INSERT INTO accounts (plaid_item_id, plaid_account_id, name, mask, account_type, subtype,
         available_balance, current_balance, created_at, updated_at)
       SELECT items.first + n % 2, 'bench-account-' || n, 'Account ' || n, printf('%04d', 1000 + n),
         CASE WHEN n < 3 THEN 'depository' ELSE 'credit' END, CASE WHEN n < 3 THEN 'checking' ELSE 'credit card' END,
         1000 * (n + 1), 1000 * (n + 1), ?, ?
       FROM seq, items`,
      [ACCOUNTS, stamp, stamp],
    ],
    [
      `WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < ?),
       dated(n, d) AS (SELECT n, date(?, '+' || ((n - 1) * ? / ?) || ' days') FROM seq),
       ${firstCategory},
       first_account(id) AS (SELECT MIN(id) FROM accounts)
       INSERT INTO transactions (account_id, budget_category_id, plaid_transaction_id, name, merchant_name, amount, date,
         pending, is_income, untracked, deleted_at, created_at, updated_at)
       SELECT first_account.id + n % ?,
         CASE WHEN ${kind} >= 90 THEN first_category.id + ${categoryOffset} END,
         'bench-' || n,
         CASE WHEN ${kind} < 10 THEN 'PAYROLL DEPOSIT' ELSE 'CARD PURCHASE ' || (n % 997) END,
         CASE WHEN ${kind} < 10 THEN 'Employer Inc' WHEN n % 10 = 0 THEN NULL ELSE 'Merchant ' || ((n * 37) % 400) END,
         CASE WHEN ${kind} < 10 THEN -(1000 + (n % 7) * 250) ELSE 1 + ((n * 7919) % 15000) / 100.0 END,
         d,
         d >= ?,
         ${kind} < 10,
         ${kind} >= 10 AND ${kind} < 20,
         CASE WHEN ${kind} >= 90 AND ${kind} < 95 THEN ? END,
         d || 'T12:00:00.000Z', d || 'T12:00:00.000Z'
       FROM dated JOIN first_category ON first_category.month = substr(dated.d, 1, 7), first_account
       ORDER BY n`,
      [count, first, days, count, ACCOUNTS, pendingFrom, stamp],
    ],
    // Each split transaction in two parts, 60% and the rest, to two of its month's categories.
    [
      `WITH ${firstCategory},
       tx(n, id, amount, month) AS (
         SELECT id - (SELECT MIN(id) FROM transactions) + 1, id, amount, substr(date, 1, 7) FROM transactions),
       part(k) AS (VALUES (0), (1))
       INSERT INTO transaction_splits (transaction_id, budget_category_id, amount, created_at, updated_at)
       SELECT tx.id, first_category.id + (n * 104729 + k) % ?,
         CASE WHEN k = 0 THEN round(tx.amount * 0.6, 2) ELSE tx.amount - round(tx.amount * 0.6, 2) END, ?, ?
       FROM tx JOIN first_category ON first_category.month = tx.month, part
       WHERE ${kind} >= 20 AND ${kind} < 40
       ORDER BY tx.id, k`,
      [CATEGORIES_PER_MONTH, stamp, stamp],
    ],
    [
      `WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 6)
       INSERT INTO sinking_funds (user_id, name, emoji, goal_amount, current_amount, created_at, updated_at)
       SELECT 1, 'Fund ' || n, CASE WHEN n % 2 = 0 THEN '🏖' END, 1000 * n, 150 * n, ?, ? FROM seq`,
      [stamp, stamp],
    ],
  ];
}
