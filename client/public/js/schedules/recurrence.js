// The dates a schedule falls on. Dates are calendar days ("YYYY-MM-DD"):
// they are turned into whole day numbers with UTC arithmetic, so no time
// zone or daylight-saving change can move one to another day.

export const FREQUENCIES = Object.freeze(["once", "days", "weeks", "months", "years", "month_day", "month_last_day"]);

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const MS_PER_DAY = 86400000;
const MONTH_SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "2025-04-09" → its day number since 1970-01-01, or null when it is no real calendar date. */
export function dayNumber(text) {
  const match = DATE.exec(typeof text === "string" ? text : "");
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return Date.UTC(year, month - 1, day) / MS_PER_DAY;
}

/** A day number back to "YYYY-MM-DD". */
export function dateOfDay(number) {
  const date = new Date(number * MS_PER_DAY);
  return ymd(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
}

/** The date `count` days after `text` (before it when negative). */
export function addDays(text, count) {
  return dateOfDay(dayNumber(text) + count);
}

/** Today's calendar date where the user is, "YYYY-MM-DD". */
export function localToday(now = new Date()) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function isDate(text) {
  return dayNumber(text) !== null;
}

function daysInMonth(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function ymd(year, month, day) {
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

// A month index (year * 12 + month - 1) and a wanted day, clamped to that month's last day.
function monthDate(index, day) {
  const year = Math.floor(index / 12);
  const month = index - year * 12 + 1;
  return ymd(year, month, Math.min(day, daysInMonth(year, month)));
}

function whole(value) {
  const number = Number(value);
  return Number.isInteger(number) ? number : null;
}

/**
 * The rule of a schedule as a function from an occurrence's index (0 for the
 * first) to its date, with the index of the first occurrence on or after a
 * day number. Null when the schedule cannot recur (no start, a bad interval).
 */
function ruleOf(schedule) {
  const start = dayNumber(schedule?.start_date);
  if (start === null) return null;
  const interval = whole(schedule.interval ?? 1);
  if (interval === null || interval < 1) return null;
  const [year, month, day] = schedule.start_date.split("-").map(Number);
  const startMonth = year * 12 + month - 1;

  const everyDays = (step) => ({
    at: (k) => dateOfDay(start + k * step),
    firstFrom: (from) => Math.max(0, Math.ceil((from - start) / step)),
  });
  // Monthly rules: occurrence k falls in month firstMonth + k * step.
  const everyMonths = (firstMonth, step, dayIn) => ({
    at: (k) => monthDate(firstMonth + k * step, dayIn),
    firstFrom: (from) => {
      const date = new Date(from * MS_PER_DAY);
      const fromMonth = date.getUTCFullYear() * 12 + date.getUTCMonth();
      // The occurrence in the month of `from` or just before it, then forward.
      let k = Math.max(0, Math.floor((fromMonth - firstMonth) / step));
      while (dayNumber(monthDate(firstMonth + k * step, dayIn)) < from) k += 1;
      return k;
    },
  });

  switch (schedule.frequency) {
    case "once":
      return { at: () => schedule.start_date, firstFrom: (from) => (from <= start ? 0 : 1), count: 1 };
    case "days":
      return everyDays(interval);
    case "weeks":
      return everyDays(7 * interval);
    case "months":
      return everyMonths(startMonth, interval, day);
    case "years":
      return everyMonths(startMonth, 12 * interval, day);
    case "month_day": {
      const dayOfMonth = whole(schedule.day_of_month);
      if (dayOfMonth === null || dayOfMonth < 1 || dayOfMonth > 31) return null;
      // The first such day on or after the start, then every `interval` months from there.
      const first = dayNumber(monthDate(startMonth, dayOfMonth)) >= start ? startMonth : startMonth + 1;
      return everyMonths(first, interval, dayOfMonth);
    }
    case "month_last_day":
      return everyMonths(startMonth, interval, 31);
    default:
      return null;
  }
}

/**
 * The schedule's occurrence dates within [from, to] (both inclusive, either
 * may be left out), ascending. `occurrence_count` counts from the start date,
 * whatever `from` is; `end_date` is the last day one may fall on. `limit`
 * stops after that many dates.
 */
export function occurrences(schedule, { from = null, to = null, limit = Infinity } = {}) {
  const rule = ruleOf(schedule);
  if (!rule) return [];
  const fromDay = from === null ? -Infinity : dayNumber(from);
  const toDay = to === null ? Infinity : dayNumber(to);
  if (fromDay === null || toDay === null) return [];
  const endDay = schedule.end_date ? dayNumber(schedule.end_date) : Infinity;
  const lastDay = Math.min(toDay, endDay ?? Infinity);
  const countValue = whole(schedule.occurrence_count);
  const count = Math.min(rule.count ?? Infinity, countValue !== null && countValue > 0 ? countValue : Infinity);
  if (!Number.isFinite(lastDay) && !Number.isFinite(count) && !Number.isFinite(limit)) {
    throw new RangeError("an endless schedule needs a last date or a limit");
  }

  const dates = [];
  const startDay = dayNumber(schedule.start_date);
  for (let k = rule.firstFrom(Math.max(fromDay, startDay)); k < count && dates.length < limit; k += 1) {
    const date = rule.at(k);
    if (dayNumber(date) > lastDay) break;
    dates.push(date);
  }
  return dates;
}

/** The first occurrence on or after `date`, or null when the schedule has ended. */
export function nextOccurrence(schedule, date) {
  return occurrences(schedule, { from: date, limit: 1 })[0] ?? null;
}

/** "2025-04-09" → "Apr 9, 2025", as the pages write dates. */
export function dateText(text) {
  const match = DATE.exec(text ?? "");
  if (!match) return String(text ?? "");
  return `${MONTH_SHORT[Number(match[2]) - 1]} ${Number(match[3])}, ${match[1]}`;
}

/** The recurrence in words, e.g. "Every 2 weeks" or "Monthly on the last day, until Dec 31, 2025" (plain text). */
export function describeRecurrence(schedule) {
  const interval = whole(schedule?.interval ?? 1) ?? 1;
  const start = schedule?.start_date ?? "";
  const [, month, day] = String(start).split("-").map(Number);
  const every = (one, many) => (interval === 1 ? one : `Every ${interval} ${many}`);
  let text;
  switch (schedule?.frequency) {
    case "once":
      return `Once on ${dateText(start)}`;
    case "days":
      text = every("Every day", "days");
      break;
    case "weeks":
      text = every("Every week", "weeks");
      break;
    case "months":
      text = `${every("Monthly", "months")} on day ${day}`;
      break;
    case "years":
      text = `${every("Yearly", "years")} on ${MONTH_SHORT[month - 1] ?? "?"} ${day}`;
      break;
    case "month_day":
      text = `${every("Monthly", "months")} on day ${schedule.day_of_month}`;
      break;
    case "month_last_day":
      text = `${every("Monthly", "months")} on the last day`;
      break;
    default:
      return "No recurrence";
  }
  const count = whole(schedule.occurrence_count);
  if (count !== null && count > 0) text += `, ${count} ${count === 1 ? "time" : "times"}`;
  if (schedule.end_date) text += `, until ${dateText(schedule.end_date)}`;
  return text;
}
