// The split dialog: two or more parts of a transaction, each a category and an amount.

import { escape, formatCurrency, formSelect, modal } from "../../../../slabkit/slabkit.js";
import { categoryOptions, missingMonthNotice } from "../shared/_month_categories.js";

/**
 * `choices` are the categories of the transaction's month (as
 * monthCategoryChoices gives them); a month without any gets the notice that
 * offers to create it instead of rows. `rows` are [{ budget_category_id,
 * amount }] (two empty ones for a new split); `total` is the amount the parts
 * must add up to; `error` is shown above the form.
 */
export function splitForm({ transaction, choices, rows, total, error = "" }) {
  const subtitle = `${escape(transaction.merchant_name || transaction.name)} · ${formatCurrency(total)}`;
  if (choices.groups.length === 0) {
    const body =
      `<p class="mb-3 text-sm">A transaction's parts take categories of its own month.</p>` +
      missingMonthNotice(choices, `id="split-create-month"`);
    return modal("Split Transaction", body, { size: "lg", subtitle, error: escape(error) });
  }
  const body = `
<form id="splits-form">
  <div data-split-form-target="rows" class="space-y-2">${rows.map((row) => splitRow(row, choices.groups)).join("")}</div>
  <div class="mt-3 flex items-center justify-between gap-3">
    <button type="button" class="btn-secondary" data-action="click->split-form#addRow">+ Add row</button>
    <span data-split-form-target="remaining" class="text-sm font-semibold" aria-live="polite"></span>
  </div>
  <div class="mt-5 flex justify-end border-t border-gray-200 pt-4">
    <button type="submit" class="btn-primary" data-split-form-target="submit" disabled>Save Splits</button>
  </div>
</form>`;
  return modal("Split Transaction", body, {
    size: "lg",
    subtitle,
    error: escape(error),
    attrs: `data-controller="split-form" data-split-form-total-value="${escape(total)}"`,
  });
}

function splitRow({ budget_category_id: categoryId, amount }, groups) {
  const isChosen = (category) => Number(category.id) === Number(categoryId);
  const options = categoryOptions(groups, { placeholder: "— Category —", isChosen });
  const value = Number(amount) > 0 ? ` value="${escape(amount)}"` : "";
  return `
<div data-split-form-target="row" class="flex items-center gap-2">
  <div class="min-w-0 flex-1">${formSelect(options, `name="splits[][budget_category_id]" required aria-label="Category"`)}</div>
  <div class="w-32 flex-none"><input class="input text-right" type="number" name="splits[][amount]" step="0.01" min="0.01" placeholder="0.00" required aria-label="Amount"${value} data-split-form-target="amount" data-action="input->split-form#validate"></div>
  <button type="button" class="rounded px-2 py-1 text-lg leading-none text-gray-500 hover:bg-red-100 hover:text-red-700" aria-label="Remove row" data-action="click->split-form#removeRow">×</button>
</div>`;
}
