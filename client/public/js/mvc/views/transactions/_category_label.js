// How a row names its category decision, on the list and the dashboard alike.
// Rows carry their category's `category_name` and `category_month` and their
// `split_count` (the LABELS of the transaction model).

import { monthLabel } from "../../../../slabkit/slabkit.js";

/** "Split · 3 categories". */
export function splitLabel(count) {
  return `Split · ${count} ${Number(count) === 1 ? "category" : "categories"}`;
}

/**
 * The row's category as plain text (escape it for markup): the split, the
 * category's name, followed by its month when that is not the row's own, or
 * null when the row has no category (or its category is gone).
 */
export function categoryLabel(t) {
  if (t.split_count > 0) return splitLabel(t.split_count);
  if (t.budget_category_id === null || t.budget_category_id === undefined || t.category_name == null) return null;
  const own = String(t.date ?? "").slice(0, 7);
  return t.category_month && t.category_month !== own ? `${t.category_name} · ${monthLabel(t.category_month)}` : t.category_name;
}
