// The categories a transaction of one month may take. A transaction's spending
// counts in its category's month, so every place that gives a transaction a
// category offers only the categories of the transaction's own month.

import { Budget, BudgetCategory, CategoryGroup } from "./models/index.js";
import { currentUserId } from "./current_user.js";
import { isMonthKey, monthKeyOf, previousMonth } from "./month_keys.js";
import { monthLabel } from "./views/shared/_helpers.js";
import { newStep } from "../history/step.js";

/** "2026-12-10" → "2026-12"; null for anything that is not a date of a real month. */
export function monthOfDate(date) {
  const text = String(date ?? "");
  const month = text.slice(0, 7);
  return /^\d{4}-\d{2}-\d{2}$/.test(text) && isMonthKey(month) ? month : null;
}

/**
 * A month's choices: `month`, its `budget` (or null) and `groups`, each
 * { name, categories } in the budget page's order (groups by position and
 * name, categories by the place the user gave them, then name), groups
 * without categories left out. When the
 * month has none, `previous` names the month before and `previousHasCategories`
 * says whether it has any to copy. A month of null has no choices.
 */
export async function monthCategoryChoices(month) {
  const budget = month ? await Budget.findByMonth(month) : null;
  const groups = budget ? await groupedCategories(budget.id) : [];
  if (!month || groups.length > 0) return { month, budget, groups };
  const previous = previousMonth(month);
  const previousBudget = await Budget.findByMonth(previous);
  const previousGroups = previousBudget ? await groupedCategories(previousBudget.id) : [];
  return { month, budget, groups, previous, previousHasCategories: previousGroups.length > 0 };
}

/**
 * Gives `month` a budget (when it has none) holding the previous month's
 * categories, then answers the month's choices as monthCategoryChoices does.
 * A month that has categories by then (a second press, another page) is left
 * as it is, so no category is copied twice.
 */
export async function createMonthFromPrevious(month) {
  const step = newStep(`create ${monthLabel(month)} from ${monthLabel(previousMonth(month))}`);
  const [target, source] = await Promise.all([
    Budget.findOrCreateForMonth(month, currentUserId(), { step }),
    Budget.findByMonth(previousMonth(month)),
  ]);
  const existing = await BudgetCategory.forBudget(target.id);
  if (source && existing.length === 0) await BudgetCategory.copyFromBudget(source.id, target.id, { step });
  return monthCategoryChoices(month);
}

/**
 * The categories among `categoryIds` that are not of `month`'s budget, each as
 * { id, name, month } (`month` the month key it is of, null when the category
 * is gone); empty when every one is of the month.
 */
export async function categoriesOutsideMonth(categoryIds, month) {
  const ids = [...new Set(categoryIds.map(Number))];
  const [budget, categories] = await Promise.all([
    month ? Budget.findByMonth(month) : null,
    Promise.all(ids.map((id) => BudgetCategory.find(id))),
  ]);
  const outside = ids
    .map((id, i) => ({ id, category: categories[i] }))
    .filter(({ category }) => !budget || !category || Number(category.budget_id) !== Number(budget.id));
  return Promise.all(
    outside.map(async ({ id, category }) => {
      const home = category ? await Budget.find(category.budget_id) : null;
      return { id, name: category?.name ?? null, month: home ? monthKeyOf(home.month) : null };
    }),
  );
}

// Internal

// The budget page's order: groups as CategoryGroup.all lists them, each with
// its categories in forBudget's order (by their place, then name).
async function groupedCategories(budgetId) {
  const [groups, categories] = await Promise.all([CategoryGroup.all(), BudgetCategory.forBudget(budgetId)]);
  const byGroup = new Map(groups.map((group) => [Number(group.id), { name: group.name, categories: [] }]));
  for (const category of categories) byGroup.get(Number(category.category_group_id))?.categories.push(category);
  return [...byGroup.values()].filter((group) => group.categories.length > 0);
}
