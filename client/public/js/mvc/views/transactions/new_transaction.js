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
} from "../../../../slabkit/slabkit.js";

/** `today` is the date the Date field starts with (YYYY-MM-DD). */
export function newTransaction({ accounts, categories, today }) {
  const accountOptions = accounts
    .map((account) => `<option value="${escape(account.id)}">${escape(account.name)}</option>`)
    .join("");
  const categoryOptions = categories
    .map((category) => `<option value="${escape(category.id)}">${escape(category.name)}</option>`)
    .join("");
  const cancel = `<a href="/transactions" data-navigate="/transactions" class="btn-secondary">Cancel</a>`;
  const type = (value, label, checked) =>
    `<label class="inline-flex items-center gap-2 text-sm"><input type="radio" name="transaction_type" value="${value}"${
      checked ? " checked" : ""
    } data-action="change->tx-type#toggle"> ${label}</label>`;

  const form = `
<form id="new-transaction-form" data-controller="tx-type">
  <fieldset class="sk-field"><legend class="label">Type</legend><div class="flex gap-6 py-1.5">${type("expense", "Expense", true)}${type("income", "Income", false)}</div></fieldset>
  ${formField("Date", formInput(`type="date" name="date" required value="${escape(today)}"`))}
  ${formField("Description", formInput(`type="text" name="name" required placeholder="e.g. Coffee, Grocery run"`))}
  ${formField("Amount", currencyInput(`name="amount" required placeholder="0.00"`))}
  ${formField("Account", formSelect(`<option value="">Cash (no account)</option>${accountOptions}`, `name="account_id"`))}
  <div id="new-tx-category" data-tx-type-target="categoryField">
    ${formField("Category", formSelect(`<option value="">— Unassigned —</option>${categoryOptions}`, `name="budget_category_id"`))}
  </div>
  ${formField("Notes", formTextarea(`name="notes" rows="2" placeholder="Optional note…"`))}
  ${formActions("Add Transaction", { cancelHref: "/transactions" })}
</form>`;
  return pageHeader("Add Transaction", cancel) + formCard(form);
}
