// What a month carries in, read from the stored carries: from the newest
// month whose carries are stored (or the first month with a budget) the
// months up to the one asked are worked out one after another, and stored for
// the next drawing. A page draw never sums all history: only the months after
// the last change.

import { CarryCache } from "../mvc/models/index.js";
import { previousMonth } from "../mvc/month_keys.js";
import { carryForward } from "./envelope_figures.js";

const NOTHING = Object.freeze({ categories: new Map(), toAssign: 0 });

/**
 * What `month` (a month key) carries in: { categories: Map from stored
 * category key to amount, toAssign }.
 */
export async function carriesInto(month) {
  // Read before anything else: a change after it keeps what is worked out here from being stored.
  const generation = await CarryCache.generation();
  const stored = await CarryCache.newestAtOrBefore(month);
  if (stored?.month === month) return { categories: await CarryCache.categoryCarries(month), toAssign: stored.toAssign };

  let from = stored?.month;
  let start = NOTHING;
  if (stored) {
    start = { categories: await CarryCache.categoryCarries(from), toAssign: stored.toAssign };
  } else {
    from = await CarryCache.firstBudgetMonth();
    if (!from || from >= month) return NOTHING;
  }
  const inputs = await CarryCache.monthInputs(from, previousMonth(month));
  const carries = carryForward(from, start, month, inputs);
  try {
    await CarryCache.store(carries, generation);
  } catch (error) {
    // What was worked out is right for this drawing; the next one works it out again.
    console.warn("[carries] could not store the carries:", error?.message ?? error);
  }
  return carries.at(-1);
}
