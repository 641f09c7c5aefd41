import { test } from "node:test";
import assert from "node:assert/strict";

import { readScheduleForm } from "../../client/public/js/schedules/schedule_form.js";
import { nextDates, upcomingOccurrences } from "../../client/public/js/schedules/upcoming.js";

const form = (fields) => ({ get: (name) => fields[name] ?? null });
const base = {
  name: " Rent ",
  transaction_type: "expense",
  amount: "1200",
  amount_kind: "fixed",
  account_id: "3",
  budget_category_id: "7",
  frequency: "month_day",
  interval: "1",
  start_date: "2025-01-01",
  day_of_month: "1",
  ends: "never",
};

test("the schedule form is read into stored fields with the transactions' sign rule", () => {
  // [what, changes, expected fields (a part of them)]
  const cases = [
    ["an expense is money out", {}, { name: "Rent", amount: 1200, amount_tolerance: 0, account_id: 3, budget_category_id: 7, day_of_month: 1 }],
    ["a typed minus never counts", { amount: "-45.5" }, { amount: 45.5 }],
    ["income is money in and takes no category", { transaction_type: "income", amount: "3000" }, { amount: -3000, budget_category_id: null }],
    ["amounts keep cents", { amount: "19.999" }, { amount: 20 }],
    ["an about amount keeps its allowance", { amount_kind: "about", amount_tolerance: "25.005" }, { amount_tolerance: 25.01 }],
    ["a fixed amount drops a typed allowance", { amount_tolerance: "25" }, { amount_tolerance: 0 }],
    ["no account is the cash account, chosen at saving", { account_id: "" }, { account_id: null }],
    ["an end date", { ends: "on_date", end_date: "2025-12-31" }, { end_date: "2025-12-31", occurrence_count: null }],
    ["a count", { ends: "after_count", occurrence_count: "12" }, { occurrence_count: 12, end_date: null }],
    ["every 2 weeks: no day of the month", { frequency: "weeks", interval: "2" }, { interval: 2, day_of_month: null }],
    ["once: no interval and no end", { frequency: "once", interval: "5", ends: "after_count", occurrence_count: "3" }, { interval: 1, occurrence_count: null }],
    ["the approval switch", { needs_approval: "1" }, { needs_approval: 1 }],
  ];
  for (const [what, changes, expected] of cases) {
    const { fields, error } = readScheduleForm(form({ ...base, ...changes }));
    assert.equal(error, undefined, what);
    for (const [name, value] of Object.entries(expected)) assert.equal(fields[name], value, `${what}: ${name}`);
  }
});

test("a schedule form that cannot be saved says why", () => {
  const cases = [
    [{ name: "  " }, /name/],
    [{ amount: "" }, /amount above zero/],
    [{ amount: "0.001" }, /amount above zero/],
    [{ amount_kind: "about", amount_tolerance: "" }, /differ/],
    [{ frequency: "hourly" }, /how often/],
    [{ start_date: "2025-02-30" }, /first date/],
    [{ frequency: "days", interval: "0" }, /every 1 to 999/i],
    [{ day_of_month: "32" }, /day of the month/],
    [{ ends: "on_date", end_date: "2024-12-31" }, /before the first/],
    [{ ends: "after_count", occurrence_count: "1.5" }, /how many times/],
  ];
  for (const [changes, message] of cases) {
    const { fields, error } = readScheduleForm(form({ ...base, ...changes }));
    assert.equal(fields, undefined, JSON.stringify(changes));
    assert.match(error, message, JSON.stringify(changes));
  }
});

test("upcoming dates leave out the posted ones, and the next date is the first one still open", () => {
  const rent = { id: 1, name: "Rent", frequency: "month_day", day_of_month: 1, interval: 1, start_date: "2025-01-01" };
  const gym = { id: 2, name: "Gym", frequency: "weeks", interval: 1, start_date: "2025-03-03", occurrence_count: 2 };
  const postings = [
    { schedule_id: 1, scheduled_date: "2025-03-01" },
    { schedule_id: 2, scheduled_date: "2025-03-03" },
  ];
  const items = upcomingOccurrences([rent, gym], postings, { from: "2025-03-01", to: "2025-04-01" });
  assert.deepEqual(items.map(({ schedule, date }) => `${date} ${schedule.name}`), ["2025-03-10 Gym", "2025-04-01 Rent"]);
  const next = nextDates([rent, gym], postings, "2025-03-01");
  assert.equal(next.get(1), "2025-04-01");
  assert.equal(next.get(2), "2025-03-10");
  assert.equal(nextDates([gym], [...postings, { schedule_id: 2, scheduled_date: "2025-03-10" }], "2025-03-01").has(2), false);
});
