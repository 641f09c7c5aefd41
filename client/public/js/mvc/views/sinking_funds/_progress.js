// How far a fund is toward its goal; shared by every page that shows a fund.

/**
 * What a fund holds as its card and the dashboard show it: the money added by
 * hand (`current_amount`) plus what its tied category has spent since it was
 * tied (`tied_spent`, see SinkingFund.all), spending counting as money put
 * toward the fund. Refunds lower the tied part, but never below 0: they do not
 * take from what was added by hand.
 */
export function fundTotal(fund) {
  const current = Number(fund.current_amount) || 0;
  return current + tiedPart(fund);
}

/** The part of a fund's total that comes from its tied category's spending (0 when untied). */
export function tiedPart(fund) {
  return Math.max(0, Number(fund.tied_spent) || 0);
}

/** Whether the fund is tied to a category. */
export const isTied = (fund) => fund.tied_category_name != null && fund.tied_group_name != null;

/**
 * `pct` is the fund's total (fundTotal) ÷ goal as a percentage, at most 100, and 0 when the goal is
 * not above 0; `funded` is true once the total reaches the goal.
 */
export function fundProgress(fund) {
  const goal = Number(fund.goal_amount) || 0;
  const current = fundTotal(fund);
  const pct = goal > 0 ? Math.max(0, Math.min(100, (current / goal) * 100)) : 0;
  return { pct, funded: pct === 100 };
}

/** "25% funded": the percentage rounded to a whole number, halves up. */
export function fundedText(pct) {
  return `${Math.round(pct)}% funded`;
}
