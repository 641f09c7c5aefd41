// The Add Transaction page.

import {
  escape,
  pageHeader,
  formCard,
  formField,
  formInput,
  formSelect,
  formTextarea,
  currencyInput,
  formActions,
  monthLabel,
} from "../../../../slabkit/slabkit.js";
import { categoryOptions, missingMonthNotice } from "../shared/_month_categories.js";

/**
 * `today` is the date the Date field starts with (YYYY-MM-DD); `choices` are
 * its month's categories as monthCategoryChoices gives them.
 */
export function newTransaction({ accounts, choices, today }) {
  const accountOptions = accounts
    .map((account) => `<option value="${escape(account.id)}">${escape(account.name)}</option>`)
    .join("");
  const cancel = `<a href="/transactions" data-navigate="/transactions" class="btn-secondary">Cancel</a>`;
  const type = (value, label, checked) =>
    `<label class="inline-flex items-center gap-2 text-sm"><input type="radio" name="transaction_type" value="${value}"${
      checked ? " checked" : ""
    } data-action="change->tx-type#toggle"> ${label}</label>`;
  // The category choices follow the date's month as it changes.
  const dateInput = formInput(
    `type="date" name="date" required value="${escape(today)}" data-transaction-entry-target="date" ` +
      `data-action="change->transaction-entry#showMonth input->transaction-entry#showMonth"`,
  );

  const form = `
<form id="new-transaction-form" data-controller="tx-type transaction-entry">
  <fieldset class="sk-field"><legend class="label">Type</legend><div class="flex gap-6 py-1.5">${type("expense", "Expense", true)}${type("income", "Income", false)}</div></fieldset>
  ${formField("Date", dateInput)}
  ${formField("Description", formInput(`type="text" name="name" required placeholder="e.g. Coffee, Grocery run"`))}
  ${formField("Amount", currencyInput(`name="amount" required placeholder="0.00"`))}
  ${formField("Account", formSelect(`<option value="">Cash (no account)</option>${accountOptions}`, `name="account_id"`))}
  <div id="new-tx-category" data-tx-type-target="categoryField">
    <div data-transaction-entry-target="choices">${entryCategoryField(choices)}</div>
  </div>
  ${formField("Notes", formTextarea(`name="notes" rows="2" placeholder="Optional note…"`))}
  <p id="new-tx-error" role="alert" class="mb-3 text-sm text-red-700" data-transaction-entry-target="error" hidden></p>
  ${formActions("Add Transaction", { cancelHref: "/transactions" })}
</form>`;
  return pageHeader("Add Transaction", cancel) + formCard(form);
}

/**
 * The Category field for a month's `choices` (as monthCategoryChoices gives
 * them). `keep` ({ group, name }) is the category chosen for the date before:
 * the month's category of that name in that group is chosen in its place,
 * and when the month has none the field says so.
 */
export function entryCategoryField(choices, keep = null) {
  const isChosen = (category) => Boolean(keep) && category.group_name === keep.group && category.name === keep.name;
  const kept = choices.groups.some((group) => group.categories.some(isChosen));
  const lost =
    keep && !kept && choices.month
      ? `<p class="mt-1 text-xs text-red-700">${monthLabel(choices.month)} has no “${escape(keep.name)}” in ${escape(keep.group)}; choose again.</p>`
      : "";
  const select = formSelect(
    categoryOptions(choices.groups, { placeholder: "— Unassigned —", isChosen }),
    `name="budget_category_id" data-action="change->transaction-entry#clearError"`,
  );
  const notice = choices.groups.length ? "" : missingMonthNotice(choices, `data-action="transaction-entry#createMonth"`);
  return `<div class="sk-field"><label><span class="label">Category</span>${select}</label>${lost}</div>${notice}`;
}
