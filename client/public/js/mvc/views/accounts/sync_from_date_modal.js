// The dialog that fetches the transactions of a past period again.

import { escape, formField, formInput, modal } from "../../../../slabkit/slabkit.js";

/** `startDate` presets the date field (YYYY-MM-DD). */
export function syncFromDateModal(startDate) {
  // A form, so Enter in the date field starts the sync.
  const body = `
<form id="sync-from-date-form">
${formField("Fetch transactions from", formInput(`type="date" id="sync-from-date-input" value="${escape(startDate)}"`))}
<p class="mb-4 text-xs text-gray-600">Fetches all transactions from this date through today and saves any that are missing.</p>
<p id="sync-from-date-status" class="mb-4 hidden text-sm text-gray-700" role="status"></p>
<div class="flex justify-end gap-2">
  <button type="button" class="btn-secondary" data-close-modal>Cancel</button>
  <button type="submit" id="sync-from-date-submit" class="btn-primary">Sync</button>
</div>
</form>`;
  return modal("Sync from Date", body, { size: "sm" });
}
