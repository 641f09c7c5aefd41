// A month's category choices, as the Add form and the split dialog offer them:
// grouped by category group, or a notice for a month that has none yet.

import { alertBox, escape, monthLabel } from "../../../../slabkit/slabkit.js";

/**
 * The options of a category select: `placeholder` first (empty value), then
 * one optgroup per group of `groups` (as monthCategoryChoices gives them).
 * The category for which `isChosen` answers true is selected.
 */
export function categoryOptions(groups, { placeholder, isChosen = () => false }) {
  const option = (category) =>
    `<option value="${escape(category.id)}"${isChosen(category) ? " selected" : ""}>${escape(category.name)}</option>`;
  const grouped = groups
    .map((group) => `<optgroup label="${escape(group.name)}">${group.categories.map(option).join("")}</optgroup>`)
    .join("");
  return `<option value="">${escape(placeholder)}</option>${grouped}`;
}

/**
 * What to do about a month without categories (`choices` as
 * monthCategoryChoices gives them): create it from the month before, with a
 * button carrying `createAttrs`, or set it up on the budget page when the
 * month before has nothing to copy either.
 */
export function missingMonthNotice(choices, createAttrs) {
  const { month, budget, previous, previousHasCategories } = choices;
  if (!month) return alertBox("Pick a date to choose a category of its month.", { padding: "sm" });
  const label = monthLabel(month);
  const missing = budget ? `No categories in ${label} yet.` : `No budget for ${label} yet.`;
  let action;
  if (previousHasCategories) {
    action = `<button type="button" class="btn-secondary" ${createAttrs}>Create ${label} from ${monthLabel(previous)}</button>`;
  } else {
    const path = escape(`/budgets/${month}`);
    action =
      `<span>${monthLabel(previous)} has no categories to copy either.</span> ` +
      `<a href="${path}" data-navigate="${path}" data-month-budget-link class="font-semibold underline">Set up ${label} on the budget page</a>`;
  }
  return alertBox(
    `<div class="flex flex-wrap items-center gap-3 text-sm"><span class="font-semibold">${missing}</span> ${action}</div>`,
    { padding: "sm" },
  );
}

/**
 * Plain text (escape it where it goes into markup): why categories of other
 * months (`outside` as categoriesOutsideMonth gives them) are refused for `month`.
 */
export function outsideMonthMessage(outside, month) {
  if (!month) return "Pick a date first: a category counts in its own month.";
  const named = outside.map(({ name, month: home }) =>
    name === null ? "one no longer exists" : `“${name}” is of ${home ? monthLabel(home) : "no month"}`,
  );
  return `Only categories of ${monthLabel(month)} can be chosen here: ${named.join(", ")}.`;
}
