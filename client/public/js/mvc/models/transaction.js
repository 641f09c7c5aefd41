import { ApplicationModel } from "./application_model.js";
import { DEDUPLICATE_BANK_TRANSACTIONS_SQL } from "../../migrations.js";
import { nextMonth } from "../month_keys.js";
import { parseHandEdits } from "../hand_edits.js";

// Newest date first; within a date the most recently stored row first.
const LIST_ORDER = "ORDER BY date DESC, id DESC";

// Live rows that still wait for a decision. The terms stand as the queue's
// partial index has them, so that counting and paging read only its rows; a
// row divided into splits is decided, which `NOT_SPLIT` adds.
export const UNASSIGNED =
  "transactions.deleted_at IS NULL AND transactions.budget_category_id IS NULL " +
  "AND transactions.is_income = 0 AND transactions.untracked = 0";
export const NOT_SPLIT =
  "NOT EXISTS (SELECT 1 FROM transaction_splits WHERE transaction_splits.transaction_id = transactions.id)";
export const WAITING = `${UNASSIGNED} AND ${NOT_SPLIT}`;

// The queue's partial index, which holds the amounts too. Left to itself, the
// planner reads the queue through the category index and every row from the
// table; this index alone holds what counts and sums need.
const QUEUE_INDEX = "index_transactions_unassigned_on_deleted_at_and_date_and_amount";

// What a row counts as in spending: money out positive, a refund negative.
// Income and transfers count nowhere.
export const SPENDING = "transactions.deleted_at IS NULL AND transactions.is_income = 0 AND transactions.untracked = 0";

// A split part carries its transaction's sign: parts are stored positive, and
// the parts of a refund take back spending.
export const SIGNED_PART = "CASE WHEN transactions.amount < 0 THEN -transaction_splits.amount ELSE transaction_splits.amount END";

// The number of parts of the row in `transactions`.
const SPLIT_COUNT =
  "(SELECT COUNT(*) FROM transaction_splits WHERE transaction_splits.transaction_id = transactions.id)";

// The rows counted in one category: those assigned to it, then those that
// name it in a split and are not assigned to it already, so each row comes
// once. The first part reads the category's date index in the list ordering
// (the `+` terms keep it there) and the second is a few split rows, so a page
// of a category merges the two without sorting the category's history. The
// second part's `+deleted_at` keeps it on the split ids rather than on the
// date index of every live row. Callers must add no filter on `deleted_at` of
// their own, which would be copied into the second part and undo that.
export const IN_BUDGET_CATEGORY = `(SELECT * FROM transactions
  WHERE budget_category_id = ? AND deleted_at IS NULL AND +is_income = 0 AND +untracked = 0
  UNION ALL
  SELECT * FROM transactions
  WHERE id IN (SELECT transaction_id FROM transaction_splits WHERE budget_category_id = ?)
    AND budget_category_id IS NOT ? AND +deleted_at IS NULL AND is_income = 0 AND untracked = 0) AS transactions`;

// Beside the rows of IN_BUDGET_CATEGORY: `category_amount`, what the row
// counts in the category (a split row its parts there), and `split_count`.
// Computed over the merged rows: in either part they would keep it from
// merging in order.
export const CATEGORY_SHARE = `CASE WHEN transactions.budget_category_id = ? THEN transactions.amount
  ELSE (SELECT SUM(${SIGNED_PART}) FROM transaction_splits
    WHERE transaction_splits.transaction_id = transactions.id AND transaction_splits.budget_category_id = ?) END AS category_amount,
  ${SPLIT_COUNT} AS split_count`;

/** The values CATEGORY_SHARE binds for one category. */
export const categoryShareBind = (budgetCategoryId) => [budgetCategoryId, budgetCategoryId];

/** The values IN_BUDGET_CATEGORY binds for one category. */
export const inBudgetCategoryBind = (budgetCategoryId) => [budgetCategoryId, budgetCategoryId, budgetCategoryId];

// A row's category as the lists name it, wherever its month: with
// `LABELLED_FROM`, `category_name`, `category_month` (the category's month
// key) and `split_count`.
export const LABELS = `budget_categories.name AS category_name, substr(budgets.month, 1, 7) AS category_month, ${SPLIT_COUNT} AS split_count`;
export const LABELLED_FROM = `transactions
  LEFT JOIN budget_categories ON budget_categories.id = transactions.budget_category_id
  LEFT JOIN budgets ON budgets.id = budget_categories.budget_id`;

export class Transaction extends ApplicationModel {
  static get tableName() {
    return "transactions";
  }

  static all() {
    return this.exec(`SELECT * FROM transactions WHERE deleted_at IS NULL ${LIST_ORDER}`);
  }

  // Soft-deleted rows stay for bank sync but are hidden from every page.
  static async find(id) {
    const rows = await this.exec("SELECT * FROM transactions WHERE id = ? AND deleted_at IS NULL", [id]);
    return rows[0] ?? null;
  }

  /** The live row `id` with its category's `LABELS`, or null. */
  static async findWithLabels(id) {
    const rows = await this.exec(
      `SELECT transactions.*, ${LABELS} FROM ${LABELLED_FROM} WHERE transactions.id = ? AND transactions.deleted_at IS NULL`,
      [id],
    );
    return rows[0] ?? null;
  }

  /** The newest `count` live rows, in the list ordering, with their category's `LABELS`. */
  static latest(count) {
    return this.exec(
      `SELECT transactions.*, ${LABELS} FROM ${LABELLED_FROM}
       WHERE transactions.deleted_at IS NULL ORDER BY transactions.date DESC, transactions.id DESC LIMIT ?`,
      [count],
    );
  }

  static unassigned() {
    return this.exec(`SELECT * FROM transactions WHERE ${WAITING} ${LIST_ORDER}`);
  }

  /** How many transactions are not deleted. */
  static async liveCount() {
    // SQLite counts a whole table from its smallest index without reading a
    // row, and the deleted rows are few: about eight times faster at 100,000
    // rows than counting the live ones through the deleted_at index.
    const [row] = await this.exec(
      `SELECT (SELECT COUNT(*) FROM transactions)
         - (SELECT COUNT(*) FROM transactions WHERE deleted_at IS NOT NULL) AS n`,
    );
    return Number(row?.n ?? 0);
  }

  /** How many rows `unassigned` would list. */
  static async unassignedCount() {
    // The queue's index holds the answer but for the split rows: about
    // fifteen times faster at 100,000 rows than the planner's own choice.
    const [row] = await this.exec(
      `SELECT COUNT(*) AS n FROM transactions INDEXED BY ${QUEUE_INDEX} WHERE ${WAITING}`,
    );
    return Number(row?.n ?? 0);
  }

  /** The rows counted in the category, each with `category_amount` and `split_count` (see CATEGORY_SHARE). */
  static forBudgetCategory(budgetCategoryId) {
    return this.exec(
      `SELECT transactions.*, ${CATEGORY_SHARE} FROM ${IN_BUDGET_CATEGORY}
       ORDER BY transactions.date DESC, transactions.id DESC`,
      [...categoryShareBind(budgetCategoryId), ...inBudgetCategoryBind(budgetCategoryId)],
    );
  }

  /** The sum of the amounts of the account's live rows that come before the row (`date`, `id`) in the list ordering. */
  static async sumBeforeInList(accountId, date, id) {
    const [row] = await this.exec(
      `SELECT COALESCE(SUM(amount), 0) AS total FROM transactions
       WHERE account_id = ? AND deleted_at IS NULL AND date >= ? AND (date > ? OR id > ?)`,
      [accountId, date, date, id],
    );
    return Number(row?.total ?? 0);
  }

  static forAccount(accountId) {
    return this.exec(`SELECT * FROM transactions WHERE account_id = ? AND deleted_at IS NULL ${LIST_ORDER}`, [
      accountId,
    ]);
  }

  // month: YYYY-MM; the range ends before the first of the next month.
  static incomeForMonth(month) {
    const [year, monthNumber] = String(month).split("-").map(Number);
    const start = `${month}-01`;
    const [endYear, endMonth] = monthNumber === 12 ? [year + 1, 1] : [year, monthNumber + 1];
    const end = `${endYear}-${String(endMonth).padStart(2, "0")}-01`;
    return this.exec(
      `SELECT * FROM transactions WHERE deleted_at IS NULL AND is_income = 1 AND date >= ? AND date < ? ${LIST_ORDER}`,
      [start, end],
    );
  }

  /**
   * Each month's rows with no category decision yet, dated in it: a Map from
   * month key to { moneyOut, moneyIn }, both positive. Money out is spending
   * not yet in a category; money in is neither spending nor income until the
   * user says which.
   */
  static async uncategorizedForMonths(months) {
    const rows = await this.exec(
      `WITH months(month, start, finish) AS (VALUES ${months.map(() => "(?, ?, ?)").join(", ")})
SELECT months.month,
  COALESCE(SUM(CASE WHEN transactions.amount > 0 THEN transactions.amount END), 0) AS money_out,
  COALESCE(SUM(CASE WHEN transactions.amount < 0 THEN -transactions.amount END), 0) AS money_in
FROM months LEFT JOIN transactions INDEXED BY ${QUEUE_INDEX}
  ON ${WAITING} AND transactions.date >= months.start AND transactions.date < months.finish
GROUP BY months.month`,
      months.flatMap((month) => [month, `${month}-01`, `${nextMonth(month)}-01`]),
    );
    const totals = new Map(rows.map((row) => [row.month, { moneyOut: Number(row.money_out), moneyIn: Number(row.money_in) }]));
    return new Map(months.map((month) => [month, totals.get(month) ?? { moneyOut: 0, moneyIn: 0 }]));
  }

  // A known bank id, live or deleted, is updated in place so the user's own
  // decisions on the row stay, the fields changed by hand included (the
  // bank's value goes into `hand_edits`); a deleted row stays deleted (null
  // is returned).
  static async upsertByPlaidId(plaidTransactionId, attrs) {
    const [existing] = await this.exec("SELECT * FROM transactions WHERE plaid_transaction_id = ? LIMIT 1", [
      plaidTransactionId,
    ]);
    if (existing) return this.update(existing.id, bankUpdate(existing, attrs));
    return this.create({ ...attrs, plaid_transaction_id: plaidTransactionId, is_income: 0, untracked: 0 });
  }

  static async destroyByPlaidId(plaidTransactionId) {
    await this.run("UPDATE transactions SET deleted_at = ?, updated_at = ? WHERE plaid_transaction_id = ?", [
      this.now(),
      this.now(),
      plaidTransactionId,
    ]);
  }

  // original_date keeps the date from before the first move for good.
  static async updateDate(id, newDate) {
    await this.run(
      "UPDATE transactions SET date = ?, original_date = COALESCE(original_date, date), updated_at = ? WHERE id = ?",
      [newDate, this.now(), id],
    );
  }

  static async deduplicateByNaturalKey({ step = null } = {}) {
    await this.run(DEDUPLICATE_BANK_TRANSACTIONS_SQL, [], step);
  }
}

// The bank's `attrs` for a stored row: a field in the row's `hand_edits`
// keeps the user's value, and the bank's new value is kept there instead.
function bankUpdate(row, attrs) {
  const edits = parseHandEdits(row.hand_edits);
  const kept = Object.keys(attrs).filter((field) => Object.hasOwn(edits, field));
  if (kept.length === 0) return attrs;
  const update = { ...attrs };
  for (const field of kept) {
    edits[field] = attrs[field] ?? null;
    delete update[field];
  }
  return { ...update, hand_edits: JSON.stringify(edits) };
}

