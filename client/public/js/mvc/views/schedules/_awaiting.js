// The scheduled dates waiting for approval, shown at the top of the
// unassigned queue. They count in no figure until approved.

import { cardWithHeader, dataRow, dividedList, escape, formatDate } from "../../../../slabkit/slabkit.js";
import { scheduleAmount } from "./_amount.js";

/** `items` as Schedule.awaiting gives them; empty markup when there are none. */
export function awaitingApproval(items) {
  if (!items.length) return "";
  const rows = items
    .map((item) => {
      const title = escape(item.merchant_name || item.name);
      const buttons =
        `<button type="button" class="btn-primary" data-action="click->schedule-approval#approve" aria-label="Approve ${title} of ${formatDate(item.scheduled_date)}">Approve</button>` +
        `<button type="button" class="btn-secondary" data-action="click->schedule-approval#skip" aria-label="Skip ${title} of ${formatDate(item.scheduled_date)}">Skip</button>`;
      return `<div class="awaiting-row" data-posting-id="${escape(item.posting_id)}">${dataRow(
        `<div class="truncate font-semibold">${title}</div>` +
          `<div class="truncate text-xs text-gray-500">${formatDate(item.scheduled_date)}${item.account_name ? ` · ${escape(item.account_name)}` : ""}</div>`,
        `<div class="flex flex-wrap items-center justify-end gap-2">${scheduleAmount(item)}${buttons}</div>`,
      )}</div>`;
    })
    .join("");
  const link = `<a href="/scheduled" data-navigate="/scheduled" class="text-sm underline">Scheduled →</a>`;
  return `<div id="awaiting-approval" class="mb-4" data-controller="schedule-approval">${cardWithHeader(
    "Scheduled, waiting for your approval",
    dividedList(rows),
    link,
  )}</div>`;
}
