// The move-date dialog of a transaction row.

import { escape, formatDate, formField, formInput, modal, monthLabel } from "../../../../slabkit/slabkit.js";

/** `transaction` carries `id`, `date` and `original_date` (null or empty when never moved). */
export function editDateModal({ date, original_date: originalDate }) {
  const original = originalDate
    ? `<p class="mt-1 text-xs text-gray-500">Original: ${formatDate(originalDate)}</p>`
    : "";
  // A form, so Enter in the date field moves the date.
  const body = `
<form id="edit-date-form">
<div class="mb-4">
  <div class="label">From</div>
  <div class="text-sm font-semibold">${formatDate(date)}</div>
  ${original}
</div>
${formField("To", formInput(`type="date" id="edit-date-input" value="${escape(date)}"`))}
<p class="mb-3 text-xs text-gray-500">In another month, the category becomes that month's category of the same name.</p>
<p id="edit-date-error" role="alert" class="mb-3 text-sm text-red-700" hidden></p>
<div class="flex justify-end gap-2">
  <button type="button" class="btn-secondary" data-close-modal>Cancel</button>
  <button type="submit" id="edit-date-submit" class="btn-primary">Move</button>
</div>
</form>`;
  return modal("Move Transaction Date", body, { size: "sm" });
}

/**
 * Plain text (escape it where it goes into markup): why a split transaction
 * can't move to `month` (YYYY-MM), whose budget lacks the `missing` categories
 * (records with `name` and `group_name`).
 */
export function moveRefusal(missing, month) {
  const names = missing.map(({ name, group_name: group }) => (group === null ? `“${name}”` : `“${name}” (${group})`));
  return (
    `${monthLabel(month)} has no ${names.join(" or ")} for this transaction's split. ` +
    `Add it to that month's budget or change the split first.`
  );
}
