import { test } from "node:test";
import assert from "node:assert/strict";

import {
  occurrences,
  nextOccurrence,
  describeRecurrence,
  addDays,
  isDate,
} from "../../client/public/js/schedules/recurrence.js";

const schedule = (fields) => ({ interval: 1, day_of_month: null, end_date: null, occurrence_count: null, ...fields });

test("occurrence dates of each kind of recurrence, within an inclusive range", () => {
  // [what, schedule, range, dates]
  const cases = [
    ["once, inside the range", { frequency: "once", start_date: "2025-03-10" }, ["2025-03-01", "2025-03-31"], ["2025-03-10"]],
    ["once, on the range's first day", { frequency: "once", start_date: "2025-03-10" }, ["2025-03-10", "2025-03-10"], ["2025-03-10"]],
    ["once, before the range", { frequency: "once", start_date: "2025-03-10" }, ["2025-03-11", "2025-12-31"], []],
    [
      "every 10 days across February of a leap year",
      { frequency: "days", interval: 10, start_date: "2024-02-15" },
      ["2024-02-01", "2024-03-31"],
      ["2024-02-15", "2024-02-25", "2024-03-06", "2024-03-16", "2024-03-26"],
    ],
    [
      "every 2 weeks across a year boundary",
      { frequency: "weeks", interval: 2, start_date: "2024-12-06" },
      ["2024-12-01", "2025-01-31"],
      ["2024-12-06", "2024-12-20", "2025-01-03", "2025-01-17", "2025-01-31"],
    ],
    [
      "weekly through the spring and autumn clock changes: still one day apart each week",
      { frequency: "weeks", start_date: "2025-03-24" },
      ["2025-03-24", "2025-04-07"],
      ["2025-03-24", "2025-03-31", "2025-04-07"],
    ],
    [
      "weekly over the October change",
      { frequency: "weeks", start_date: "2025-10-20" },
      ["2025-10-20", "2025-11-03"],
      ["2025-10-20", "2025-10-27", "2025-11-03"],
    ],
    [
      "monthly from Jan 31: clamped to each month's end, back to 31 when the month has it",
      { frequency: "months", start_date: "2025-01-31" },
      ["2025-01-01", "2025-05-31"],
      ["2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30", "2025-05-31"],
    ],
    [
      "monthly from Jan 31 in a leap year",
      { frequency: "months", start_date: "2024-01-31" },
      ["2024-01-01", "2024-03-31"],
      ["2024-01-31", "2024-02-29", "2024-03-31"],
    ],
    [
      "monthly from the 30th keeps the 30th after February",
      { frequency: "months", start_date: "2025-01-30" },
      ["2025-01-01", "2025-03-31"],
      ["2025-01-30", "2025-02-28", "2025-03-30"],
    ],
    [
      "every 3 months across a year boundary",
      { frequency: "months", interval: 3, start_date: "2024-11-30" },
      ["2024-11-01", "2025-09-01"],
      ["2024-11-30", "2025-02-28", "2025-05-30", "2025-08-30"],
    ],
    [
      "yearly on Feb 29: Feb 28 in common years, Feb 29 again in the next leap year",
      { frequency: "years", start_date: "2024-02-29" },
      ["2024-01-01", "2028-12-31"],
      ["2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"],
    ],
    [
      "every 2 years",
      { frequency: "years", interval: 2, start_date: "2023-07-04" },
      ["2023-01-01", "2028-12-31"],
      ["2023-07-04", "2025-07-04", "2027-07-04"],
    ],
    [
      "day 15 of each month, starting after this month's 15th",
      { frequency: "month_day", day_of_month: 15, start_date: "2025-01-20" },
      ["2025-01-01", "2025-04-30"],
      ["2025-02-15", "2025-03-15", "2025-04-15"],
    ],
    [
      "day 15 of each month, starting on it",
      { frequency: "month_day", day_of_month: 15, start_date: "2025-01-15" },
      ["2025-01-01", "2025-02-28"],
      ["2025-01-15", "2025-02-15"],
    ],
    [
      "day 31 every 2 months: clamped in the short months",
      { frequency: "month_day", day_of_month: 31, interval: 2, start_date: "2025-02-01" },
      ["2025-01-01", "2025-09-30"],
      ["2025-02-28", "2025-04-30", "2025-06-30", "2025-08-31"],
    ],
    [
      "day 29 in February of a leap and of a common year",
      { frequency: "month_day", day_of_month: 29, interval: 12, start_date: "2024-02-01" },
      ["2024-01-01", "2025-12-31"],
      ["2024-02-29", "2025-02-28"],
    ],
    [
      "the last day of each month",
      { frequency: "month_last_day", start_date: "2023-12-31" },
      ["2023-12-01", "2024-04-30"],
      ["2023-12-31", "2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"],
    ],
    [
      "the last day of every 6th month, starting mid-month",
      { frequency: "month_last_day", interval: 6, start_date: "2025-02-10" },
      ["2025-01-01", "2026-12-31"],
      ["2025-02-28", "2025-08-31", "2026-02-28", "2026-08-31"],
    ],
  ];
  for (const [what, fields, [from, to], dates] of cases) {
    assert.deepEqual(occurrences(schedule(fields), { from, to }), dates, what);
  }
});

test("a count is counted from the start date and an end date is the last day one may fall on", () => {
  // [what, schedule, range, dates]
  const cases = [
    [
      "3 occurrences, range from the start",
      { frequency: "weeks", start_date: "2025-01-01", occurrence_count: 3 },
      ["2025-01-01", "2025-12-31"],
      ["2025-01-01", "2025-01-08", "2025-01-15"],
    ],
    [
      "3 occurrences, range starting after the second: only the third is left",
      { frequency: "weeks", start_date: "2025-01-01", occurrence_count: 3 },
      ["2025-01-09", "2025-12-31"],
      ["2025-01-15"],
    ],
    [
      "3 occurrences, range after the last",
      { frequency: "weeks", start_date: "2025-01-01", occurrence_count: 3 },
      ["2025-01-16", "2025-12-31"],
      [],
    ],
    [
      "12 monthly payments from Jan 31 end in December",
      { frequency: "months", start_date: "2025-01-31", occurrence_count: 12 },
      ["2025-11-01", "2026-03-31"],
      ["2025-11-30", "2025-12-31"],
    ],
    [
      "count and month_day: counted from the first such day, not from the start",
      { frequency: "month_day", day_of_month: 1, start_date: "2025-01-02", occurrence_count: 2 },
      ["2025-01-01", "2025-12-31"],
      ["2025-02-01", "2025-03-01"],
    ],
    [
      "an end date that is an occurrence is included",
      { frequency: "days", interval: 7, start_date: "2025-01-01", end_date: "2025-01-15" },
      ["2025-01-01", "2025-12-31"],
      ["2025-01-01", "2025-01-08", "2025-01-15"],
    ],
    [
      "an end date between occurrences",
      { frequency: "month_last_day", start_date: "2025-01-01", end_date: "2025-03-30" },
      ["2025-01-01", "2025-12-31"],
      ["2025-01-31", "2025-02-28"],
    ],
    [
      "the earlier of count and end date wins",
      { frequency: "days", start_date: "2025-01-01", end_date: "2025-01-10", occurrence_count: 3 },
      ["2025-01-01", "2025-12-31"],
      ["2025-01-01", "2025-01-02", "2025-01-03"],
    ],
    [
      "an end date before the start",
      { frequency: "days", start_date: "2025-01-10", end_date: "2025-01-01" },
      ["2025-01-01", "2025-12-31"],
      [],
    ],
  ];
  for (const [what, fields, [from, to], dates] of cases) {
    assert.deepEqual(occurrences(schedule(fields), { from, to }), dates, what);
  }
});

test("a range far after the start reaches its dates directly and agrees with walking from the start", () => {
  const cases = [
    { frequency: "days", interval: 3, start_date: "1990-01-01" },
    { frequency: "weeks", interval: 2, start_date: "1990-01-05" },
    { frequency: "months", start_date: "1990-01-31" },
    { frequency: "years", start_date: "1992-02-29" },
    { frequency: "month_day", day_of_month: 30, interval: 5, start_date: "1990-03-31" },
    { frequency: "month_last_day", interval: 7, start_date: "1990-01-01" },
  ];
  for (const fields of cases) {
    const walked = occurrences(schedule(fields), { from: fields.start_date, to: "2040-12-31" });
    const window = occurrences(schedule(fields), { from: "2040-01-01", to: "2040-12-31" });
    assert.ok(window.length > 0, fields.frequency);
    assert.deepEqual(window, walked.filter((date) => date >= "2040-01-01"), fields.frequency);
  }
  // A daily schedule of 10,000 days: a window near its end holds only what the count leaves.
  const daily = schedule({ frequency: "days", start_date: "2000-01-01", occurrence_count: 10000 });
  const lastDay = addDays("2000-01-01", 9999);
  assert.equal(lastDay, "2027-05-18");
  assert.deepEqual(occurrences(daily, { from: "2027-05-17", to: "2027-12-31" }), ["2027-05-17", "2027-05-18"]);
});

test("no dates for a schedule that cannot recur, and none that are no real dates", () => {
  const bad = [
    { frequency: "weeks", start_date: "2025-02-30" },
    { frequency: "weeks", start_date: "" },
    { frequency: "weeks", start_date: "2025-01-01", interval: 0 },
    { frequency: "weeks", start_date: "2025-01-01", interval: 1.5 },
    { frequency: "month_day", start_date: "2025-01-01", day_of_month: 32 },
    { frequency: "month_day", start_date: "2025-01-01", day_of_month: null },
    { frequency: "hourly", start_date: "2025-01-01" },
  ];
  for (const fields of bad) {
    assert.deepEqual(occurrences(schedule(fields), { from: "2025-01-01", to: "2025-12-31" }), [], JSON.stringify(fields));
  }
  assert.deepEqual(occurrences(schedule({ frequency: "days", start_date: "2025-01-01" }), { from: "2025-13-01", to: "2025-12-31" }), []);
  assert.throws(() => occurrences(schedule({ frequency: "days", start_date: "2025-01-01" })), RangeError);
  assert.equal(isDate("2024-02-29"), true);
  assert.equal(isDate("2025-02-29"), false);
});

test("the next occurrence on or after a day", () => {
  const rent = schedule({ frequency: "month_day", day_of_month: 1, start_date: "2025-01-01", occurrence_count: 3 });
  assert.equal(nextOccurrence(rent, "2025-01-01"), "2025-01-01");
  assert.equal(nextOccurrence(rent, "2025-01-02"), "2025-02-01");
  assert.equal(nextOccurrence(rent, "2025-03-02"), null);
  assert.equal(nextOccurrence(schedule({ frequency: "years", start_date: "2024-02-29" }), "2025-03-01"), "2026-02-28");
});

test("a recurrence in words", () => {
  const cases = [
    [{ frequency: "once", start_date: "2025-03-09" }, "Once on Mar 9, 2025"],
    [{ frequency: "days", start_date: "2025-03-09" }, "Every day"],
    [{ frequency: "days", interval: 3, start_date: "2025-03-09" }, "Every 3 days"],
    [{ frequency: "weeks", start_date: "2025-03-09" }, "Every week"],
    [{ frequency: "weeks", interval: 2, start_date: "2025-03-09" }, "Every 2 weeks"],
    [{ frequency: "months", start_date: "2025-01-31" }, "Monthly on day 31"],
    [{ frequency: "months", interval: 3, start_date: "2025-01-05" }, "Every 3 months on day 5"],
    [{ frequency: "years", start_date: "2024-02-29" }, "Yearly on Feb 29"],
    [{ frequency: "month_day", day_of_month: 15, start_date: "2025-01-01" }, "Monthly on day 15"],
    [{ frequency: "month_last_day", start_date: "2025-01-01" }, "Monthly on the last day"],
    [{ frequency: "weeks", interval: 2, start_date: "2025-01-01", occurrence_count: 6 }, "Every 2 weeks, 6 times"],
    [{ frequency: "month_day", day_of_month: 1, start_date: "2025-01-01", end_date: "2025-12-31" }, "Monthly on day 1, until Dec 31, 2025"],
  ];
  for (const [fields, text] of cases) assert.equal(describeRecurrence(schedule(fields)), text);
});
