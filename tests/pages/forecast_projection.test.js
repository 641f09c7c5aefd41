import { test } from "node:test";
import assert from "node:assert/strict";

import { projectBalance, shortDay } from "../../client/public/js/forecast/projection.js";
import { occurrences } from "../../client/public/js/schedules/recurrence.js";
import { belowZeroText, lowestText } from "../../client/public/js/mvc/views/forecast/forecast_card.js";

// Today is Sunday 10 Jan 2027; the forecast runs to 10 Apr. Worked by hand:
// 807 → 22 Jan +650 = 1,457 → 1 Feb −1,200 = 257 → 3 Feb −45 = 212 → 5 Feb +650
// = 862 → 19 Feb 1,512 → 1 Mar 312 → 3 Mar 267 → 5 Mar 917 → 19 Mar 1,567 →
// 1 Apr 367 → 2 Apr 1,017 → 3 Apr 972.
const TODAY = "2027-01-10";
const SCHEDULES = [
  { id: 1, name: "Rent", amount: 1200, frequency: "month_day", day_of_month: 1, interval: 1, start_date: "2026-01-01" },
  { id: 2, name: "Salary", amount: -650, frequency: "weeks", interval: 2, start_date: "2027-01-22" },
  { id: 3, name: "Phone", amount: 45, frequency: "months", interval: 1, start_date: "2026-11-03" },
];
const project = (extra) => projectBalance({ balance: 807, schedules: SCHEDULES, today: TODAY, occurrences, ...extra });

test("the lowest point of a checking account over 90 days, and the days it steps on", () => {
  const forecast = project();
  assert.equal(forecast.points.length, 91);
  assert.deepEqual(forecast.points[0], { date: TODAY, balance: 807 });
  assert.deepEqual(forecast.points.at(-1), { date: "2027-04-10", balance: 972 });
  const steps = forecast.points.filter((point, i) => i > 0 && point.balance !== forecast.points[i - 1].balance);
  assert.deepEqual(
    steps.map(({ date, balance }) => `${date} ${balance}`),
    ["2027-01-22 1457", "2027-02-01 257", "2027-02-03 212", "2027-02-05 862", "2027-02-19 1512", "2027-03-01 312",
      "2027-03-03 267", "2027-03-05 917", "2027-03-19 1567", "2027-04-01 367", "2027-04-02 1017", "2027-04-03 972"],
  );
  assert.deepEqual(forecast.lowest, { date: "2027-02-03", balance: 212 });
  assert.equal(forecast.belowZero, null);
  assert.equal(lowestText(forecast), "Lowest: $212 on 3 Feb");
  assert.equal(belowZeroText("Checking", forecast), null);
});

test("cases: what moves the lowest point and the day it goes below zero", () => {
  const repair = { id: 4, name: "Car repair", amount: 1000, frequency: "once", start_date: "2027-02-10" };
  // [case, extra inputs, lowest, below zero from, warning]
  const cases = [
    ["an occurrence already entered is in the balance, not counted again", { posted: new Set(["3:2027-02-03"]) },
      { date: "2027-02-01", balance: 257 }, null, null],
    ["a one-off bill takes it below zero", { schedules: [...SCHEDULES, repair] },
      { date: "2027-03-03", balance: -733 }, "2027-02-10", "Checking would go below zero on 10 Feb"],
    ["an overdrawn account is below zero today", { balance: -5, schedules: [] },
      { date: TODAY, balance: -5 }, TODAY, "Checking is below zero today"],
    ["of equal low points the first is named", { balance: 50, schedules: [] }, { date: TODAY, balance: 50 }, null, null],
    ["a bill on today's date is entered today, so it is in the balance", {
      balance: 10, schedules: [{ id: 9, amount: 100, frequency: "once", start_date: TODAY }],
    }, { date: TODAY, balance: 10 }, null, null],
  ];
  for (const [name, extra, lowest, belowZero, warning] of cases) {
    const forecast = project(extra);
    assert.deepEqual(forecast.lowest, lowest, name);
    assert.equal(forecast.belowZero, belowZero, name);
    assert.equal(belowZeroText("Checking", forecast), warning, name);
  }
});

test("ninety days of ten cents add up to the cent", () => {
  const daily = [{ id: 1, amount: 0.1, frequency: "days", interval: 1, start_date: "2026-12-01" }];
  const forecast = projectBalance({ balance: 0.3, schedules: daily, today: TODAY, occurrences });
  assert.equal(forecast.belowZero, "2027-01-14");
  assert.deepEqual(forecast.lowest, { date: "2027-04-10", balance: -8.7 });
  assert.equal(lowestText(forecast), "Lowest: -$8.70 on 10 Apr");
});

test("a card's forecast follows what it owes and never warns", () => {
  const schedules = [
    { id: 1, amount: -300, frequency: "once", start_date: "2027-02-15" },
    { id: 2, amount: 20, frequency: "months", interval: 1, start_date: "2027-01-25" },
  ];
  const forecast = projectBalance({ balance: 300, owed: true, schedules, today: TODAY, occurrences });
  assert.deepEqual(forecast.lowest, { date: "2027-01-25", balance: 320 });
  assert.equal(forecast.points.at(-1).balance, 60);
  assert.equal(forecast.belowZero, null);
  assert.equal(lowestText(forecast), "Most owed: $320 on 25 Jan");
});

test("short days name the day and the month", () => {
  assert.deepEqual(["2027-02-03", "2026-12-31", "2028-02-29"].map(shortDay), ["3 Feb", "31 Dec", "29 Feb"]);
});
