// Envelope figures: what a category carries from one month into the next,
// what it has available, what its target asks of a month, and the To Assign
// carry. Pure functions over the records the models read; the budget page and
// the dashboard both draw them.
//
// Rules:
// - A category is known across months by its key (rule_book's categoryKey:
//   group and name). What a month carries into the next for a key is the
//   available amount at its end: carried + planned − spent for a category
//   that rolls over, planned − spent for one that does not. Overspending
//   carries as a negative amount until a later plan covers it.
// - A key that the previous month does not have (or a previous month with no
//   budget) carries 0. Two categories of one key in a month pass on their sum,
//   and the one of lowest id takes the key's carry.
// - A category that does not roll over shows no carry: its available amount
//   is its left amount, planned − spent.
// - A month's To Assign carry is the previous month's To Assign with its own
//   carry: chained month by month from the first month with a budget (which
//   carries 0). Months in between without a budget count their income only.

import { categoryKey } from "../mvc/rule_book.js";
import { isMonthKey, nextMonth } from "../mvc/month_keys.js";

export const TARGET_KINDS = Object.freeze(["monthly", "by_date", "balance"]);

const amountOf = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

// Amounts are floats: the signs the user sees are taken at cents.
export const cents = (amount) => Math.round(amount * 100) / 100;

/**
 * An amount rounded up to the cent, so that planning it reaches a target.
 * The float's last bits are dropped first: 50.000000001 is 50.00, not 50.01.
 */
export const upToCent = (amount) => Math.ceil(Math.round(amount * 1e6) / 1e4) / 100;

/** Whether a category record rolls over (rolls_over is 1). */
export const rollsOver = (category) => Number(category?.rolls_over) === 1;

/**
 * One category row's figures: { planned, spent, carried, rollsOver, left,
 * available, over, barPercent }. `carried` is what the category's key brought
 * from the month before, counted only when the category rolls over. left is
 * planned − spent; available adds the carry. barPercent is what is spent of
 * carried + planned (text with one decimal, capped at 100; "0.0" when that is
 * not above 0).
 */
export function envelopeFigures(category, spentAmount, carriedIn = 0) {
  const planned = amountOf(category.planned_amount);
  const spent = amountOf(spentAmount);
  const rolls = rollsOver(category);
  const carried = rolls ? amountOf(carriedIn) : 0;
  const left = planned - spent;
  const available = carried + left;
  const funds = carried + planned;
  const barPercent = funds > 0 ? Math.min(100, (spent / funds) * 100).toFixed(1) : "0.0";
  return { planned, spent, carried, rollsOver: rolls, left, available, over: cents(available) < 0, barPercent };
}

/** A key as carry_cache stores it: JSON text, as the key itself holds a NUL. */
export const storedKey = (category) => {
  const key = categoryKey(category);
  return key === null ? null : JSON.stringify(key);
};

/**
 * Which category of a month takes each key's carry: a Map from category id to
 * the amount carried in (`carriesIn`: a Map from stored key to amount). The
 * category of lowest id of each key takes it; the others of that key take 0.
 */
export function receivedCarries(categories, carriesIn) {
  const firstOfKey = new Map();
  for (const category of categories) {
    const key = storedKey(category);
    const id = Number(category.id);
    if (key !== null && (!firstOfKey.has(key) || id < firstOfKey.get(key))) firstOfKey.set(key, id);
  }
  return new Map([...firstOfKey].map(([key, id]) => [id, carriesIn.get(key) ?? 0]));
}

/**
 * What a month passes on: `month` is { categories, income, totalIncome? }
 * with categories as forBudget gives them plus their `spent`, and
 * `carriesIn` is { categories: Map stored key → amount, toAssign }. Answers
 * the same shape for the month after.
 */
export function carriesOut(month, carriesIn) {
  const received = receivedCarries(month.categories, carriesIn.categories);
  const categories = new Map();
  let assigned = 0;
  for (const category of month.categories) {
    assigned += amountOf(category.planned_amount);
    const key = storedKey(category);
    if (key === null) continue;
    const { available } = envelopeFigures(category, category.spent, received.get(Number(category.id)) ?? 0);
    categories.set(key, (categories.get(key) ?? 0) + available);
  }
  return { categories, toAssign: amountOf(month.income) - assigned + amountOf(carriesIn.toAssign) };
}

/**
 * Carries month after month: `start` is what `fromMonth` carries in (as
 * carriesOut answers), `months` a Map from month key to the month's inputs
 * (months not in it have no categories and no income). Answers the carries of
 * every month after fromMonth up to and including `toMonth`, oldest first:
 * [{ month, categories, toAssign }].
 */
export function carryForward(fromMonth, start, toMonth, months) {
  const answers = [];
  let carries = start;
  for (let month = fromMonth; month < toMonth; month = nextMonth(month)) {
    carries = carriesOut(months.get(month) ?? { categories: [], income: 0 }, carries);
    answers.push({ month: nextMonth(month), ...carries });
  }
  return answers;
}

/** The summary of a month's totals: to assign is income − assigned, plus the carry when there is one. */
export function toAssignOf(totalIncome, totalAssigned, carried = 0) {
  return totalIncome - totalAssigned + carried;
}

/** Months from `from` to `to` (month keys), both counted; 0 when `to` is before `from`. */
export function monthsThrough(from, to) {
  const [fy, fm] = from.split("-").map(Number);
  const [ty, tm] = to.split("-").map(Number);
  return Math.max(0, (ty - fy) * 12 + (tm - fm) + 1);
}

/**
 * What a category's target asks of month `month` (a month key), or null when
 * it has none: { kind, amount, need, stillNeeded, met }. `figures` are its
 * envelopeFigures. What the category already holds before this month's plan
 * is its carry (a category that does not roll over holds nothing).
 * - monthly: need = the amount.
 * - by_date: need = (amount − held) ÷ the months left, this month and the
 *   target's month counted; a target date already passed leaves one month.
 * - balance: need = amount − (held − spent), the plan that brings available
 *   to the amount.
 * need is never negative and is rounded up to the cent; stillNeeded is need −
 * planned, not below 0; met when nothing is still needed.
 */
export function targetNeed(category, figures, month) {
  const kind = category.target_kind;
  if (!TARGET_KINDS.includes(kind)) return null;
  const amount = amountOf(category.target_amount);
  const held = figures.rollsOver ? figures.carried : 0;
  let need = amount;
  if (kind === "by_date") {
    const targetMonth = String(category.target_date ?? "").slice(0, 7);
    const monthsLeft = isMonthKey(targetMonth) ? Math.max(1, monthsThrough(month, targetMonth)) : 1;
    need = (amount - held) / monthsLeft;
  } else if (kind === "balance") {
    need = amount - (held - figures.spent);
  }
  need = Math.max(0, upToCent(need));
  const stillNeeded = Math.max(0, cents(need - figures.planned));
  return { kind, amount, need, stillNeeded, met: stillNeeded === 0 };
}

/**
 * A group's or a month's totals of its rows' figures: { planned, spent,
 * available }, available being left for categories that do not roll over.
 */
export function figureTotals(figuresList) {
  return figuresList.reduce(
    (sum, figures) => ({
      planned: sum.planned + figures.planned,
      spent: sum.spent + figures.spent,
      available: sum.available + figures.available,
    }),
    { planned: 0, spent: 0, available: 0 },
  );
}
