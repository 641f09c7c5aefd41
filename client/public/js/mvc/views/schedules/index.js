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
  return `<li class="schedule-row grid grid-cols-[minmax(0,1fr)_auto] items-center gap-x-4 gap-y-1 py-3" data-schedule-id="${escape(schedule.id)}">
  <div class="min-w-0">
    <div class="truncate font-semibold"><span class="schedule-name">${title}</span>${waits}</div>
    <div class="mt-0.5 text-xs text-gray-500">${details}</div>
  </div>
  <div class="text-right">${scheduleAmount(schedule, "schedule-amount")}</div>
  <div class="text-sm">${nextText}</div>
  <div class="text-right"><a href="${edit}" data-navigate="${edit}" class="btn-secondary" aria-label="Edit ${escape(schedule.name)}">Edit</a></div>
</li>`;
}
