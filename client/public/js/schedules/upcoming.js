// What the schedules hold for the days ahead, from their recurrences, less
// the dates that already have a posting (entered, waiting or skipped).

import { addDays, occurrences } from "./recurrence.js";

const keyOf = (scheduleId, date) => `${scheduleId}\u0000${date}`;

/**
 * The occurrences from `from` through `to` of every schedule, each as
 * { schedule, date }, by date, then schedule name. `postings` are rows with
 * `schedule_id` and `scheduled_date`; their dates are left out.
 */
export function upcomingOccurrences(schedules, postings, { from, to }) {
  const posted = new Set(postings.map((row) => keyOf(row.schedule_id, row.scheduled_date)));
  const items = [];
  for (const schedule of schedules) {
    for (const date of occurrences(schedule, { from, to })) {
      if (!posted.has(keyOf(schedule.id, date))) items.push({ schedule, date });
    }
  }
  return items.sort(
    (a, b) =>
      a.date.localeCompare(b.date) ||
      String(a.schedule.name).localeCompare(String(b.schedule.name)) ||
      a.schedule.id - b.schedule.id,
  );
}

/**
 * A Map from schedule id to its next date on or after `from` that has no
 * posting; schedules that have ended have none.
 */
export function nextDates(schedules, postings, from) {
  const postedBy = new Map();
  for (const row of postings) {
    if (row.scheduled_date < from) continue;
    if (!postedBy.has(row.schedule_id)) postedBy.set(row.schedule_id, new Set());
    postedBy.get(row.schedule_id).add(row.scheduled_date);
  }
  const next = new Map();
  for (const schedule of schedules) {
    const posted = postedBy.get(schedule.id) ?? new Set();
    // Only posted dates can stand before the first free one.
    const date = occurrences(schedule, { from, limit: posted.size + 1 }).find((d) => !posted.has(d));
    if (date) next.set(schedule.id, date);
  }
  return next;
}

/** Days the dashboard looks ahead, today included. */
export const UPCOMING_DAYS = 30;

/**
 * The schedules' occurrences from `today` through the last of UPCOMING_DAYS
 * days, less those already posted, as upcomingOccurrences gives them; null
 * when there are no schedules at all. `Schedule` is the model (passed in, so
 * this module stays free of the store).
 */
export async function readUpcoming(Schedule, today) {
  const to = addDays(today, UPCOMING_DAYS - 1);
  const [schedules, postings] = await Promise.all([Schedule.all(), Schedule.postings(today, to)]);
  if (schedules.length === 0) return null;
  return upcomingOccurrences(schedules, postings, { from: today, to });
}
