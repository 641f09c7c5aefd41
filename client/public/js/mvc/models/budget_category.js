import { ApplicationModel } from "./application_model.js";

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

  // Groups of equal position are not kept apart: their categories mix by name.
  static forBudget(budgetId) {
    return this.exec(
      `SELECT budget_categories.*, category_groups.name AS group_name, category_groups.position AS group_position
FROM budget_categories INNER JOIN category_groups ON category_groups.id = budget_categories.category_group_id
WHERE budget_categories.budget_id = ?
ORDER BY category_groups.position, budget_categories.name`,
      [budgetId],
    );
  }

  static async copyFromBudget(fromBudgetId, toBudgetId) {
    const rows = await this.exec("SELECT * FROM budget_categories WHERE budget_id = ?", [fromBudgetId]);
    await Promise.all(
      rows.map((row) =>
        this.create({
          budget_id: toBudgetId,
          category_group_id: row.category_group_id,
          name: row.name,
          emoji: row.emoji,
          planned_amount: row.planned_amount,
        }),
      ),
    );
  }

  // Direct expenses of live transactions plus every split to the category,
  // whatever state the split's transaction is in.
  static async spentAmount(budgetCategoryId) {
    const [row] = await this.exec(
      `SELECT
  (SELECT COALESCE(SUM(amount), 0) FROM transactions
    WHERE budget_category_id = ? AND deleted_at IS NULL AND is_income = 0)
  + (SELECT COALESCE(SUM(amount), 0) FROM transaction_splits WHERE budget_category_id = ?) AS spent`,
      [budgetCategoryId, budgetCategoryId],
    );
    return Number(row?.spent ?? 0);
  }
}
