// The Scheduled page: every schedule with its recurrence, next date and amount.

import { card, emptyState, escape, formatDate, pageHeader } from "../../../../slabkit/slabkit.js";
import { describeRecurrence } from "../../../schedules/recurrence.js";
import { scheduleAmount } from "./_amount.js";

export { scheduleForm, scheduleMissingPage } from "./form.js";

/** `schedules` as Schedule.all gives them; `nextDates` a Map from schedule id to its next date. */
export function index({ schedules, nextDates }) {
  const actions =
    `<a href="/transactions" data-navigate="/transactions" class="btn-secondary">← Transactions</a>` +
    `<a href="/scheduled/new" data-navigate="/scheduled/new" class="btn-primary">+ Add Schedule</a>`;
  const intro =
    `<p class="mb-3 text-sm text-gray-600">Each schedule is entered as a transaction on its dates, when the app starts ` +
    `and at midnight while it runs; one that waits for your approval shows in the unassigned queue instead.</p>`;
  const body = schedules.length
    ? card(`<ul id="schedules-list" class="divide-y divide-gray-200">${schedules.map((s) => scheduleRow(s, nextDates.get(s.id))).join("")}</ul>`)
    : emptyState("No scheduled transactions yet. Add your rent, salary or subscriptions to have them entered on their dates.");
  return pageHeader("Scheduled", actions) + intro + body;
}

// Internal

function scheduleRow(schedule, next) {
  const edit = `/scheduled/${escape(schedule.id)}/edit`;
  const title = schedule.merchant_name && schedule.merchant_name !== schedule.name
    ? `${escape(schedule.name)} <span class="font-normal text-gray-500">· ${escape(schedule.merchant_name)}</span>`
    : escape(schedule.name);
  const details = [
    escape(describeRecurrence(schedule)),
    schedule.account_name ? escape(schedule.account_name) : "",
    schedule.category_name ? escape(schedule.category_name) : "",
  ].filter(Boolean).join(" · ");
  const waits = schedule.needs_approval
    ? ` <span class="sk-badge sk-badge--yellow">Waits for approval</span>`
    : "";
  const nextText = next
    ? `<span class="text-gray-500">Next:</span> <span class="schedule-next font-semibold">${formatDate(next)}</span>`
    : `<span class="schedule-next text-gray-500">Ended</span>`;
  // Narrow: name and amount, then the next date and Edit. Wide: one line.
  return `<li class="schedule-row grid grid-cols-[minmax(0,1fr)_auto] items-center gap-x-4 gap-y-1 py-3 md:grid-cols-[minmax(0,1fr)_11rem_15rem_5rem]" data-schedule-id="${escape(schedule.id)}">
  <div class="min-w-0 md:col-start-1 md:row-start-1">
    <div class="truncate font-semibold"><span class="schedule-name">${title}</span>${waits}</div>
    <div class="mt-0.5 text-xs text-gray-500">${details}</div>
  </div>
  <div class="text-right md:col-start-3 md:row-start-1">${scheduleAmount(schedule, "schedule-amount")}</div>
  <div class="text-sm md:col-start-2 md:row-start-1">${nextText}</div>
  <div class="text-right md:col-start-4 md:row-start-1"><a href="${edit}" data-navigate="${edit}" class="btn-secondary" aria-label="Edit ${escape(schedule.name)}">Edit</a></div>
</li>`;
}
