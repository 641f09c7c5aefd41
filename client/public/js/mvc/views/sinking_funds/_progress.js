// How far a fund is toward its goal; shared by every page that shows a fund.

/**
 * `pct` is current ÷ goal as a percentage, at most 100, and 0 when the goal is
 * not above 0; `funded` is true once the current amount reaches the goal.
 */
export function fundProgress(fund) {
  const goal = Number(fund.goal_amount) || 0;
  const current = Number(fund.current_amount) || 0;
  const pct = goal > 0 ? Math.max(0, Math.min(100, (current / goal) * 100)) : 0;
  return { pct, funded: pct === 100 };
}

/** "25% funded": the percentage rounded to a whole number, halves up. */
export function fundedText(pct) {
  return `${Math.round(pct)}% funded`;
}
