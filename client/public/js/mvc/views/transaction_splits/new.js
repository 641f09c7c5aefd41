// The split dialog: two or more parts of a transaction, each a category and an amount.

import { escape, formatCurrency, formSelect, modal } from "../../../../slabkit/slabkit.js";

/**
 * `rows` are [{ budget_category_id, amount }] (two empty ones for a new split);
 * `total` is the amount the parts must add up to; `error` is shown above the form.
 */
export function splitForm({ transaction, categories, rows, total, error = "" }) {
  const subtitle = `${escape(transaction.merchant_name || transaction.name)} · ${formatCurrency(total)}`;
  const body = `
<form id="splits-form">
  <div data-split-form-target="rows" class="space-y-2">${rows.map((row) => splitRow(row, categories)).join("")}</div>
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

function splitRow({ budget_category_id: categoryId, amount }, categories) {
  const options = categories
    .map((category) => {
      const selected = category.id === categoryId ? " selected" : "";
      return `<option value="${escape(category.id)}"${selected}>${escape(category.name)}</option>`;
    })
    .join("");
  const value = Number(amount) > 0 ? ` value="${escape(amount)}"` : "";
  return `
<div data-split-form-target="row" class="flex items-center gap-2">
  <div class="min-w-0 flex-1">${formSelect(`<option value="">— Category —</option>${options}`, `name="splits[][budget_category_id]" required aria-label="Category"`)}</div>
  <div class="w-32 flex-none"><input class="input text-right" type="number" name="splits[][amount]" step="0.01" min="0.01" placeholder="0.00" required aria-label="Amount"${value} data-split-form-target="amount" data-action="input->split-form#validate"></div>
  <button type="button" class="rounded px-2 py-1 text-lg leading-none text-gray-500 hover:bg-red-100 hover:text-red-700" aria-label="Remove row" data-action="click->split-form#removeRow">×</button>
</div>`;
}
