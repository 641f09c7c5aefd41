// The dashboard's card of what the schedules hold for the coming days.

import { cardWithHeader, dataRow, dividedList, escape, formatDate, inlineEmptyState } from "../../../../slabkit/slabkit.js";
import { scheduleAmount } from "../schedules/_amount.js";

/** `items` as readUpcoming gives them ({ schedule, date }); null (no schedules) draws nothing. */
export function upcomingCard(items, days) {
  if (items === null || items === undefined) return "";
  const rows = items
    .map(({ schedule, date }) =>
      `<div data-upcoming-row>${dataRow(
        `<div class="truncate font-semibold">${escape(schedule.merchant_name || schedule.name)}</div>` +
          `<div class="truncate text-xs text-gray-500">${formatDate(date)}${schedule.account_name ? ` · ${escape(schedule.account_name)}` : ""}${
            schedule.needs_approval ? " · waits for approval" : ""
          }</div>`,
        scheduleAmount(schedule),
      )}</div>`,
    )
    .join("");
  const body = items.length ? dividedList(rows) : inlineEmptyState(`Nothing scheduled in the next ${escape(days)} days.`);
  return `<div id="upcoming-card">${cardWithHeader("Upcoming", body, `<a href="/scheduled" data-navigate="/scheduled">All →</a>`)}</div>`;
}
