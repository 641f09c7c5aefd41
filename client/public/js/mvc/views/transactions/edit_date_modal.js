// The move-date dialog of a transaction row.

import { escape, formatDate, formField, formInput, modal } from "../../../../slabkit/slabkit.js";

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
<div class="flex justify-end gap-2">
  <button type="button" class="btn-secondary" data-close-modal>Cancel</button>
  <button type="submit" id="edit-date-submit" class="btn-primary">Move</button>
</div>
</form>`;
  return modal("Move Transaction Date", body, { size: "sm" });
}
