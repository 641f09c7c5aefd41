// The action `transactions` of BudgetCategoriesController: every transaction
// counted in one category, newest first, page by page. This page runs its own
// list and count queries; the category id is bound.

import { Budget, BudgetCategory } from "../models/index.js";
import { Paginator, PER_PAGE, appendPagesOnScroll } from "../paginator.js";
import { categoryTransactionRow, categoryTransactions } from "../views/budget_categories/transactions.js";

// Assigned directly or named by at least one split; IN keeps each transaction once.
const MATCHES = `deleted_at IS NULL
  AND (budget_category_id = ? OR id IN (SELECT transaction_id FROM transaction_splits WHERE budget_category_id = ?))`;

/** Called with the page controller as `this` and the route parameters. */
export async function transactions({ id }) {
  const [category, spent] = await Promise.all([BudgetCategory.find(id), BudgetCategory.spentAmount(id)]);
  const budget = category ? await Budget.find(category.budget_id) : null;
  const backPath = budget ? `/budgets/${String(budget.month).slice(0, 7)}` : "/budgets";

  const paginator = new Paginator(categoryQuery(id));
  const rows = await paginator.next();
  this.render(categoryTransactions({ category, backPath, spent, transactions: rows, paginator }));
  appendPagesOnScroll(paginator, { rowHtml: categoryTransactionRow });
}

export function categoryQuery(categoryId) {
  return {
    sql: `SELECT * FROM transactions WHERE ${MATCHES} ORDER BY date DESC, id DESC`,
    countSql: `SELECT COUNT(*) AS n FROM transactions WHERE ${MATCHES}`,
    bind: [categoryId, categoryId],
    perPage: PER_PAGE,
  };
}
