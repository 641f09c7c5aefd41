// The figures of a month's budget. The budget page and the dashboard both draw
// them, so they are computed here and nowhere else.

import { BudgetCategory, BudgetSetting } from "./models/index.js";
import { envelopeFigures, receivedCarries, targetNeed, toAssignOf } from "../envelopes/envelope_figures.js";
import { carriesInto } from "../envelopes/month_carries.js";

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
 * The month's summary: { totalIncome, totalAssigned, toAssignCarried,
 * toAssign }, where to assign is the income not yet planned in a category,
 * plus what the month before left unassigned when that carries
 * (`toAssignCarried`, 0 otherwise).
 */
export function budgetSummary({ budget, categories, incomeTransactions, toAssignCarried = 0 }) {
  return summaryOfTotals(totalIncome(incomeTransactions, budget), totalAssigned(categories), toAssignCarried);
}

/** The summary (as budgetSummary) of a month whose income and assigned totals are known. */
export function summaryOfTotals(totalIncome, totalAssigned, toAssignCarried = 0) {
  return { totalIncome, totalAssigned, toAssignCarried, toAssign: toAssignOf(totalIncome, totalAssigned, toAssignCarried) };
}

/** "settled" when to assign is zero to the cent, "over" when below it, "open" otherwise. */
export function toAssignState(toAssign) {
  const rounded = cents(toAssign);
  if (rounded === 0) return "settled";
  return rounded < 0 ? "over" : "open";
}

/**
 * One category's row figures from its record, its spent amount and what it
 * carried in (counted only when it rolls over): { planned, spent, carried,
 * rollsOver, left, available, over, barPercent } (envelopeFigures).
 */
export function categoryFigures(category, spentAmount, carried = 0) {
  return envelopeFigures(category, spentAmount, carried);
}

/**
 * A month's categories in page order, each with its `figures` (above) and
 * its `target` (targetNeed, null without one), and the month's To Assign
 * carry: { categories, toAssignCarried, carryToAssign } (carryToAssign the
 * budget's setting; toAssignCarried is 0 when it is off).
 */
export async function monthEnvelopes(budgetId, month) {
  const [categories, spent, carries, settings] = await Promise.all([
    BudgetCategory.forBudget(budgetId),
    BudgetCategory.spentAmounts(budgetId),
    carriesInto(month),
    BudgetSetting.current(),
  ]);
  const received = receivedCarries(categories, carries.categories);
  const carryToAssign = Number(settings.carry_to_assign) === 1;
  return {
    categories: categories.map((category) => {
      const figures = categoryFigures(category, spent.get(Number(category.id)) ?? 0, received.get(Number(category.id)) ?? 0);
      return { ...category, figures, target: targetNeed(category, figures, month) };
    }),
    toAssignCarried: carryToAssign ? carries.toAssign : 0,
    carryToAssign,
  };
}
