// A schedule's amount as the lists show it: signed like the transaction list
// (money in with "+", in green), "about" ones with their allowance.

import { escape, formatCurrency } from "../../../../slabkit/slabkit.js";
import { signedAmount } from "../transactions/index.js";

/** The amount's markup; `classes` go on the amount itself. */
export function scheduleAmount(schedule, classes = "") {
  const tolerance = Number(schedule.amount_tolerance) || 0;
  if (tolerance <= 0) return signedAmount(schedule.amount, classes);
  return (
    `<span class="whitespace-nowrap"><span class="text-xs text-gray-500">about </span>${signedAmount(schedule.amount, classes)}` +
    `<span class="text-xs text-gray-500"> ± ${escape(formatCurrency(tolerance))}</span></span>`
  );
}
