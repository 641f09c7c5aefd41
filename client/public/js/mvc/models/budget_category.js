import { ApplicationModel } from "./application_model.js";
import { dbBatch } from "../../db.js";
import { SIGNED_PART, SPENDING } from "./transaction.js";
import { movedOrder } from "../list_order.js";

export class BudgetCategory extends ApplicationModel {
  static get tableName() {
    return "budget_categories";
  }

  static all() {
    return this.exec(
      `SELECT budget_categories.*, budgets.month AS budget_month
FROM budget_categories INNER JOIN budgets ON budgets.id = budget_categories.budget_id
ORDER BY budgets.month DESC, budget_categories.name ASC`,
    );
  }

  // Groups of equal position are not kept apart: their categories mix by
  // their own position, then by name.
  static forBudget(budgetId) {
    return this.exec(
      `SELECT budget_categories.*, category_groups.name AS group_name, category_groups.position AS group_position
FROM budget_categories INNER JOIN category_groups ON category_groups.id = budget_categories.category_group_id
WHERE budget_categories.budget_id = ?
ORDER BY category_groups.position, ${IN_GROUP_ORDER}`,
      [budgetId],
    );
  }

  /**
   * Moves a category within its group of its month (`place` as movedOrder
   * takes it, an `onto` category of another group or month moving nothing).
   * The group's categories are numbered 0, 1, … in the new order, and every
   * other month's categories of the same names in a group of the same name
   * take the same positions, so each month lists them alike. One batch.
   * Answers the new order of the month's ids in the group, or null.
   */
  static async move(id, place, { step = null } = {}) {
    const [category] = await this.exec(
      `SELECT budget_categories.budget_id, budget_categories.category_group_id, category_groups.name AS group_name
FROM budget_categories INNER JOIN category_groups ON category_groups.id = budget_categories.category_group_id
WHERE budget_categories.id = ?`,
      [id],
    );
    if (!category) return null;
    const siblings = await this.exec(
      `SELECT id, name FROM budget_categories WHERE budget_id = ? AND category_group_id = ? ORDER BY ${IN_GROUP_ORDER}`,
      [category.budget_id, category.category_group_id],
    );
    const order = movedOrder(siblings.map((row) => row.id), id, place);
    if (!order) return null;
    const names = new Map(siblings.map((row) => [Number(row.id), row.name]));
    // A month may hold one name twice (a second copy); its first place counts elsewhere.
    const byName = new Map();
    order.forEach((rowId, position) => byName.has(names.get(rowId)) || byName.set(names.get(rowId), position));
    const now = this.now();
    await this.batch(
      [
        {
          query: `WITH places (id, position) AS (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?))
UPDATE budget_categories SET position = (SELECT places.position FROM places WHERE places.id = budget_categories.id), updated_at = ?
WHERE EXISTS (SELECT 1 FROM places WHERE places.id = budget_categories.id AND places.position IS NOT budget_categories.position)`,
          values: [JSON.stringify(order.map((rowId, position) => [rowId, position])), now],
        },
        {
          query: `WITH places (name, position) AS (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?))
UPDATE budget_categories SET position = (SELECT places.position FROM places WHERE places.name = budget_categories.name), updated_at = ?
WHERE budget_id IS NOT ? AND category_group_id IN (SELECT id FROM category_groups WHERE name = ?)
  AND EXISTS (SELECT 1 FROM places WHERE places.name = budget_categories.name AND places.position IS NOT budget_categories.position)`,
          values: [JSON.stringify([...byName]), now, category.budget_id, category.group_name],
        },
      ],
      step,
    );
    return order;
  }

  /**
   * The position a new category of a month's group takes: after the others
   * once the user has put them in an order, else 0, so that a group never
   * reordered keeps listing by name.
   */
  static async positionForNew(budgetId, groupId) {
    const [row] = await this.exec(
      "SELECT MAX(position) AS last FROM budget_categories WHERE budget_id = ? AND category_group_id = ?",
      [budgetId, groupId],
    );
    const last = Number(row?.last ?? 0);
    return last > 0 ? last + 1 : 0;
  }

  /**
   * The categories of the first budget of each of `months` (month keys), as
   * Budget.findByMonth finds it: id, name, category_group_id, group_name and
   * month_key, in id order.
   */
  static ofFirstBudgets(months) {
    return this.exec(
      `SELECT budget_categories.id, budget_categories.name, budget_categories.category_group_id,
  category_groups.name AS group_name, substr(budgets.month, 1, 7) AS month_key
FROM budgets
JOIN budget_categories ON budget_categories.budget_id = budgets.id
LEFT JOIN category_groups ON category_groups.id = budget_categories.category_group_id
WHERE budgets.id IN (SELECT MIN(id) FROM budgets WHERE substr(month, 1, 7) IN (SELECT value FROM json_each(?))
  GROUP BY substr(month, 1, 7))
ORDER BY budget_categories.id`,
      [JSON.stringify(months)],
    );
  }

  static async copyFromBudget(fromBudgetId, toBudgetId, { step = null } = {}) {
    const rows = await this.exec("SELECT * FROM budget_categories WHERE budget_id = ?", [fromBudgetId]);
    await Promise.all(
      rows.map((row) =>
        this.create({
          budget_id: toBudgetId,
          category_group_id: row.category_group_id,
          name: row.name,
          emoji: row.emoji,
          planned_amount: row.planned_amount,
          rolls_over: row.rolls_over ?? 0,
          target_kind: row.target_kind ?? null,
          target_amount: row.target_amount ?? null,
          target_date: row.target_date ?? null,
          position: row.position,
        }, { step }),
      ),
    );
  }

  /**
   * The category choices of the rows of `all` whose `budget_month` begins
   * with one of the given texts (month keys, YYYY-MM), in the same order:
   * `id`, `name` and `budget_month` only, as a list of many months' choices
   * reads thousands of them.
   */
  static choicesForMonths(monthKeys) {
    return this.exec(
      // The few budgets first (CROSS JOIN keeps that order), then their categories by index.
      `SELECT budget_categories.id, budget_categories.name, budgets.month AS budget_month
FROM budgets CROSS JOIN budget_categories ON budget_categories.budget_id = budgets.id
WHERE EXISTS (SELECT 1 FROM json_each(?) AS keys WHERE substr(budgets.month, 1, length(keys.value)) = keys.value)
ORDER BY budgets.month DESC, budget_categories.name ASC`,
      [JSON.stringify(monthKeys.map(String))],
    );
  }

  /** Sets the planned amounts of [{ id, planned }] in one transaction. */
  static setPlannedAmounts(plans, { step = null } = {}) {
    const now = this.now();
    return dbBatch(
      plans.map(({ id, planned }) => ({
        query: "UPDATE budget_categories SET planned_amount = ?, updated_at = ? WHERE id = ?",
        values: [planned, now, id],
      })),
      step,
    );
  }

  /**
   * Moves `amount` of planned money from one category to another of the same
   * budget, in one statement: both rows change or neither does. Nothing
   * changes when the source's planned amount would fall below 0 at cents, or
   * when either category is gone or in another budget. Answers whether the
   * move was made.
   */
  static async movePlanned({ fromId, toId, amount }, { step = null } = {}) {
    const [result] = await dbBatch(
      [
        {
          query: `UPDATE budget_categories
SET planned_amount = planned_amount + CASE id WHEN ? THEN ? ELSE -? END, updated_at = ?
WHERE id IN (?, ?)
  AND (SELECT ROUND(planned_amount - ?, 2) >= 0 FROM budget_categories WHERE id = ?)
  AND (SELECT COUNT(DISTINCT budget_id) = 1 AND COUNT(*) = 2 FROM budget_categories WHERE id IN (?, ?))`,
          values: [toId, amount, amount, this.now(), fromId, toId, amount, fromId, fromId, toId],
        },
      ],
      step,
    );
    return Number(result?.rowsAffected ?? 0) === 2;
  }

  /** Raises a category's planned amount by `amount` (a cover from To Assign); answers whether it still exists. */
  static async raisePlanned(id, amount, { step = null } = {}) {
    const [result] = await dbBatch(
      [{ query: "UPDATE budget_categories SET planned_amount = planned_amount + ?, updated_at = ? WHERE id = ?", values: [amount, this.now(), id] }],
      step,
    );
    return Number(result?.rowsAffected ?? 0) === 1;
  }

  static async spentAmount(budgetCategoryId) {
    const [row] = await this.exec(`SELECT ${spentOf("?", "?")} AS spent`, [budgetCategoryId, budgetCategoryId]);
    return Number(row?.spent ?? 0);
  }

  /** The spent amount of every category of a budget, in one query: a Map from category id to amount. */
  static async spentAmounts(budgetId) {
    const rows = await this.exec(
      `SELECT id, ${spentOf("budget_categories.id", "budget_categories.id")} AS spent
FROM budget_categories WHERE budget_id = ?`,
      [budgetId],
    );
    return new Map(rows.map((row) => [Number(row.id), Number(row.spent ?? 0)]));
  }

  /**
   * A month's spending by category name, over the categories of the budget
   * its page shows: [{ name, spent }], names in the order of their first
   * category. Categories of one name (in different groups) are summed.
   */
  static async spentByNameForMonth(month) {
    const rows = await this.exec(
      `SELECT budget_categories.name, SUM(${spentOf("budget_categories.id", "budget_categories.id")}) AS spent
FROM budget_categories WHERE budget_categories.budget_id = (${MONTH_BUDGET("?")})
GROUP BY budget_categories.name ORDER BY MIN(budget_categories.id)`,
      [String(month)],
    );
    return rows.map((row) => ({ name: row.name, spent: Number(row.spent ?? 0) }));
  }

  /** The spending of each month's categories, summed: a Map from month key to amount. */
  static async spentTotalsForMonths(months) {
    const rows = await this.exec(
      `SELECT keys.value AS month, (SELECT SUM(${spentOf("budget_categories.id", "budget_categories.id")})
  FROM budget_categories WHERE budget_categories.budget_id = (${MONTH_BUDGET("keys.value")})) AS spent
FROM json_each(?) AS keys`,
      [JSON.stringify(months.map(String))],
    );
    return new Map(rows.map((row) => [row.month, Number(row.spent ?? 0)]));
  }
}

// A group's categories as the budget page lists them: the place the user
// gave each (0 for all until one is moved), then the name.
const IN_GROUP_ORDER = "budget_categories.position, budget_categories.name, budget_categories.id";

// The budget a month's page shows (Budget.findByMonth).
const MONTH_BUDGET = (monthKey) => `SELECT id FROM budgets WHERE substr(budgets.month, 1, 7) = ${monthKey} ORDER BY id LIMIT 1`;

// A category's spending: its live rows that are neither income nor transfers,
// a split row by its parts there, with the row's sign (SIGNED_PART). Each sum
// reads its rows through an index in row order, so the amounts add up in the
// same order whichever of the two queries above asks.
function spentOf(directCategory, splitCategory) {
  return `(SELECT COALESCE(SUM(amount), 0) FROM transactions
    WHERE transactions.budget_category_id = ${directCategory} AND ${SPENDING})
  + (SELECT COALESCE(SUM(${SIGNED_PART}), 0)
    FROM transaction_splits INNER JOIN transactions ON transactions.id = transaction_splits.transaction_id
    WHERE transaction_splits.budget_category_id = ${splitCategory} AND ${SPENDING})`;
}
