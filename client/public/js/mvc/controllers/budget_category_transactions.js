// The action `transactions` of BudgetCategoriesController: every transaction
// counted in one category, newest first, page by page. This page runs its own
// list and count queries; the category id is bound.

import { Budget, BudgetCategory } from "../models/index.js";
import { CATEGORY_SHARE, IN_BUDGET_CATEGORY, categoryShareBind, inBudgetCategoryBind } from "../models/transaction.js";
import { Paginator, PER_PAGE, appendPagesOnScroll } from "../paginator.js";
import { categoryTransactionRow, categoryTransactions } from "../views/budget_categories/transactions.js";

/** Called with the page controller as `this` and the route parameters. */
export async function transactions({ id }) {
  const paginator = new Paginator(categoryQuery(id));
  const [category, spent, rows] = await Promise.all([
    BudgetCategory.find(id),
    BudgetCategory.spentAmount(id),
    paginator.next(),
  ]);
  const budget = category ? await Budget.find(category.budget_id) : null;
  const backPath = budget ? `/budgets/${String(budget.month).slice(0, 7)}` : "/budgets";

  this.render(categoryTransactions({ category, backPath, spent, transactions: rows, paginator }));
  appendPagesOnScroll(paginator, { rows, rowHtml: categoryTransactionRow });
}

export function categoryQuery(categoryId) {
  return {
    select: `transactions.*, ${CATEGORY_SHARE}`,
    selectBind: categoryShareBind(categoryId),
    from: IN_BUDGET_CATEGORY,
    // The rows are live already (see IN_BUDGET_CATEGORY).
    where: "1",
    bind: inBudgetCategoryBind(categoryId),
    perPage: PER_PAGE,
  };
}
