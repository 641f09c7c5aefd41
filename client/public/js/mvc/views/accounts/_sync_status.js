// The line a bank sync leaves beside its button: what it stored, which banks
// failed and why, and what the backend charged for it.

import { escape } from "../../../../slabkit/slabkit.js";
import { formatCents } from "../../../capability_confirm.js";
import { failureText, fetchedText, syncedText } from "../../../sync_result.js";

/** The result of a sync; `tally` is its SyncTally. Counts show when a bank went through, or when none failed. */
export function syncStatus(tally) {
  const parts = [];
  if (tally.banks > 0 || tally.failures.length === 0) parts.push(`<span>${escape(syncedText(tally))}</span>`);
  for (const failure of tally.failures) parts.push(failurePart(failure));
  return statusLine([...parts, chargedPart(tally)].join(" · "));
}

/** The result of a fetch of the period from `startDate`; `tally` is its SyncTally. */
export function fetchStatus(tally, startDate) {
  return statusLine(`<span>${escape(fetchedText(tally, startDate))}</span> · ${chargedPart(tally)}`);
}

/** The line for a sync that failed before it reached any bank (its price could not be asked). */
export function syncFailedStatus(message) {
  return statusLine(failurePart({ institution: null, message }));
}

// Internal

function failurePart(failure) {
  return `<span class="font-semibold text-red-700" data-sync-failure>${escape(failureText(failure))}</span>`;
}

function chargedPart({ chargedCents }) {
  return `<span data-sync-charged>charged ${escape(formatCents(chargedCents))}</span>`;
}

function statusLine(html) {
  return `<p class="mt-1 w-full max-w-xs basis-full text-xs text-gray-700" role="status" data-sync-status>${html}</p>`;
}
