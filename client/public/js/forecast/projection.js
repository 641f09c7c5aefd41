// Where an account's balance is heading: its balance today moved by the
// occurrences of its schedules over the coming days. Pure, so the accounts
// page, the dashboard and the tests all work it out the same way.
//
// Figures are kept in whole cents, so a run of 90 days of float amounts
// cannot drift a cent away from what the user adds up by hand. A day's
// balance is the one at its end, after every occurrence of that day: the
// order within a day is not known, so no point between them is shown.

import { addDays, dayNumber } from "../schedules/recurrence.js";

export const FORECAST_DAYS = 90;

const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

const toCents = (amount) => {
  const n = Number(amount);
  return Number.isFinite(n) ? Math.round(n * 100) : 0;
};

/**
 * The projection of one account. `balance` is what it shows today (the
 * amount held, or for a card or loan, `owed` true, the amount owed);
 * `schedules` are its rows of `schedules` (amount positive for money out);
 * `posted` holds "scheduleId:date" of occurrences already entered, which the
 * balance holds already; `occurrences(schedule, { from, to })` gives a
 * schedule's dates. Today's occurrences are entered on the day, so the
 * projection starts tomorrow.
 *
 * Answers { points, lowest, belowZero, owed }: `points` one per day from
 * today to today + `days`, { date, balance } (the shown sense: held, or
 * owed); `lowest` the day with the least money held, the earliest of equal
 * ones (for a debt: the most owed); `belowZero` the first day an account
 * that is no debt holds less than nothing, or null.
 */
export function projectBalance({ balance, owed = false, schedules, posted = new Set(), today, days = FORECAST_DAYS, occurrences }) {
  if (dayNumber(today) === null) throw new RangeError(`not a date: ${today}`);
  const from = addDays(today, 1);
  const to = addDays(today, days);
  // Money out lowers what is held and raises what is owed.
  const sign = owed ? 1 : -1;
  const changes = new Map();
  for (const schedule of schedules) {
    for (const date of occurrences(schedule, { from, to })) {
      if (posted.has(`${schedule.id}:${date}`)) continue;
      changes.set(date, (changes.get(date) ?? 0) + sign * toCents(schedule.amount));
    }
  }

  let cents = toCents(balance);
  const held = (value) => (owed ? -value : value);
  const points = [];
  let lowest = null;
  let belowZero = null;
  for (let day = 0; day <= days; day += 1) {
    const date = addDays(today, day);
    cents += changes.get(date) ?? 0;
    points.push({ date, balance: cents / 100 });
    if (lowest === null || held(cents) < held(lowest.cents)) lowest = { date, cents };
    if (!owed && belowZero === null && cents < 0) belowZero = date;
  }
  return { points, lowest: { date: lowest.date, balance: lowest.cents / 100 }, belowZero, owed };
}

/** "2027-02-03" → "3 Feb". */
export function shortDay(date) {
  const [, month, day] = String(date).split("-").map(Number);
  return `${day} ${SHORT_MONTHS[month - 1] ?? ""}`;
}
