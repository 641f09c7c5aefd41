// The stored carries of months (see envelopes/month_carries.js): what each
// month carries in per category key, and its To Assign carry. The store's
// triggers drop a month's carries whenever something before it changes and
// count that change in the generation.

import { dbBatch, dbExec } from "../../db.js";
import { SIGNED_PART, SPENDING } from "./transaction.js";

// The budget a month's page shows (Budget.findByMonth): the lowest id of the month.
const SHOWN_BUDGET = `budgets.id = (SELECT MIN(shown.id) FROM budgets AS shown
  WHERE substr(shown.month, 1, 7) = substr(budgets.month, 1, 7))`;

export class CarryCache {
  /** The count of changes so far; carries worked out from reads after it are stored only while it stands. */
  static async generation() {
    const [row] = await dbExec("SELECT generation FROM carry_generation_cache WHERE id = 1");
    return Number(row?.generation ?? 0);
  }

  /** The newest month at or before `month` whose carries are stored: { month, toAssign } or null. */
  static async newestAtOrBefore(month) {
    const [row] = await dbExec(
      "SELECT month_key, to_assign_carried FROM carry_month_cache WHERE month_key <= ? ORDER BY month_key DESC LIMIT 1",
      [month],
    );
    return row ? { month: row.month_key, toAssign: Number(row.to_assign_carried) } : null;
  }

  /** A stored month's category carries: a Map from stored key to amount. */
  static async categoryCarries(month) {
    const rows = await dbExec("SELECT category_key, carried FROM carry_cache WHERE month_key = ?", [month]);
    return new Map(rows.map((row) => [row.category_key, Number(row.carried)]));
  }

  /** The month key of the first month with a budget, or null. */
  static async firstBudgetMonth() {
    const [row] = await dbExec("SELECT substr(MIN(month), 1, 7) AS month_key FROM budgets");
    return row?.month_key ?? null;
  }

  /**
   * What the months from `from` to `to` (month keys, both counted) are made
   * of, as carriesOut takes it: a Map from month key to { categories, income }.
   * Categories are those the month's page shows (of its budget, with a
   * group), each with `spent`; income is the month's income transactions'
   * absolute amounts plus its budget's total_income.
   */
  static async monthInputs(from, to) {
    const [categories, received, budgets] = await Promise.all([
      dbExec(
        `SELECT substr(budgets.month, 1, 7) AS month_key, budget_categories.id, budget_categories.name,
  budget_categories.category_group_id, category_groups.name AS group_name,
  budget_categories.planned_amount, budget_categories.rolls_over,
  (SELECT COALESCE(SUM(amount), 0) FROM transactions
    WHERE transactions.budget_category_id = budget_categories.id AND ${SPENDING})
  + (SELECT COALESCE(SUM(${SIGNED_PART}), 0)
    FROM transaction_splits INNER JOIN transactions ON transactions.id = transaction_splits.transaction_id
    WHERE transaction_splits.budget_category_id = budget_categories.id AND ${SPENDING}) AS spent
FROM budgets
  INNER JOIN budget_categories ON budget_categories.budget_id = budgets.id
  INNER JOIN category_groups ON category_groups.id = budget_categories.category_group_id
WHERE substr(budgets.month, 1, 7) BETWEEN ? AND ? AND ${SHOWN_BUDGET}
ORDER BY budgets.month, budget_categories.id`,
        [from, to],
      ),
      dbExec(
        `SELECT substr(date, 1, 7) AS month_key, SUM(ABS(amount)) AS income FROM transactions
WHERE deleted_at IS NULL AND is_income = 1 AND date >= ? AND date < ?
GROUP BY substr(date, 1, 7)`,
        [`${from}-01`, `${to}-32`],
      ),
      dbExec(
        `SELECT substr(budgets.month, 1, 7) AS month_key, total_income FROM budgets
WHERE substr(budgets.month, 1, 7) BETWEEN ? AND ? AND ${SHOWN_BUDGET}`,
        [from, to],
      ),
    ]);
    const months = new Map();
    const monthOf = (key) => {
      if (!months.has(key)) months.set(key, { categories: [], income: 0 });
      return months.get(key);
    };
    for (const row of categories) monthOf(row.month_key).categories.push({ ...row, spent: Number(row.spent ?? 0) });
    for (const row of received) monthOf(row.month_key).income += Number(row.income ?? 0);
    for (const row of budgets) monthOf(row.month_key).income += Number(row.total_income ?? 0);
    return months;
  }

  /**
   * Stores worked-out carries ([{ month, categories, toAssign }], as
   * carryForward answers), in one transaction, only while the store is still
   * at `generation`: a change since then may have made them wrong.
   */
  static store(carries, generation) {
    const unchanged = "(SELECT generation FROM carry_generation_cache WHERE id = 1) = ?";
    return dbBatch(
      carries.flatMap(({ month, categories, toAssign }) => [
        {
          query: `INSERT INTO carry_month_cache (month_key, to_assign_carried) SELECT ?, ? WHERE ${unchanged}
ON CONFLICT (month_key) DO UPDATE SET to_assign_carried = excluded.to_assign_carried`,
          values: [month, toAssign, generation],
        },
        { query: `DELETE FROM carry_cache WHERE month_key = ? AND ${unchanged}`, values: [month, generation] },
        {
          query: `INSERT INTO carry_cache (month_key, category_key, carried)
SELECT ?, json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?) WHERE ${unchanged}`,
          values: [month, JSON.stringify([...categories]), generation],
        },
      ]),
    );
  }
}
