// The figures of a month's budget. The budget page and the dashboard both draw
// them, so they are computed here and nowhere else.

import { BudgetCategory } from "./models/index.js";

// Amounts are floats; sums like 0.1 + 0.2 miss an exact 0 by a hair, so the
// signs the user sees (to assign settled, a category over) are taken at cents.
const cents = (amount) => Math.round(amount * 100) / 100;

const amountOf = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

/** Income of a month: the absolute amounts of its income transactions plus the budget's own `total_income`. */
export function totalIncome(incomeTransactions, budget) {
  const received = incomeTransactions.reduce((sum, tx) => sum + Math.abs(amountOf(tx.amount)), 0);
  return received + amountOf(budget?.total_income);
}

/** The sum of the categories' planned amounts (a missing amount counts 0). */
export function totalAssigned(categories) {
  return categories.reduce((sum, category) => sum + amountOf(category.planned_amount), 0);
}

/**
 * The month's summary: { totalIncome, totalAssigned, toAssign }, where to
 * assign is the income not yet planned in a category.
 */
export function budgetSummary({ budget, categories, incomeTransactions }) {
  return summaryOfTotals(totalIncome(incomeTransactions, budget), totalAssigned(categories));
}

/** The summary (as budgetSummary) of a month whose income and assigned totals are known. */
export function summaryOfTotals(totalIncome, totalAssigned) {
  return { totalIncome, totalAssigned, toAssign: totalIncome - totalAssigned };
}

/** "settled" when to assign is zero to the cent, "over" when below it, "open" otherwise. */
export function toAssignState(toAssign) {
  const rounded = cents(toAssign);
  if (rounded === 0) return "settled";
  return rounded < 0 ? "over" : "open";
}

/**
 * One category's row figures from its record and its spent amount:
 * { planned, spent, left, over, barPercent }. barPercent is text with one
 * decimal, capped at 100, and "0.0" when nothing is planned.
 */
export function categoryFigures(category, spentAmount) {
  const planned = amountOf(category.planned_amount);
  const spent = amountOf(spentAmount);
  const left = planned - spent;
  const barPercent = planned > 0 ? Math.min(100, (spent / planned) * 100).toFixed(1) : "0.0";
  return { planned, spent, left, over: cents(left) < 0, barPercent };
}

/** A budget's categories in page order, each with its `figures` (above). */
export async function categoriesWithFigures(budgetId) {
  const [categories, spent] = await Promise.all([
    BudgetCategory.forBudget(budgetId),
    BudgetCategory.spentAmounts(budgetId),
  ]);
  return categories.map((category) => ({
    ...category,
    figures: categoryFigures(category, spent.get(Number(category.id)) ?? 0),
  }));
}
