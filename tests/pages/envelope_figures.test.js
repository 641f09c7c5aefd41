import { describe, test } from "node:test";
import assert from "node:assert/strict";

import {
  carriesOut,
  carryForward,
  envelopeFigures,
  figureTotals,
  receivedCarries,
  storedKey,
  targetNeed,
  toAssignOf,
  upToCent,
} from "../../client/public/js/envelopes/envelope_figures.js";

const category = (id, name, planned, spent, { rolls = 1, group = "Everyday", ...extra } = {}) => ({
  id,
  name,
  group_name: group,
  category_group_id: 1,
  planned_amount: planned,
  rolls_over: rolls,
  spent,
  ...extra,
});
const key = (name, group = "Everyday") => storedKey({ name, group_name: group });
const round = (map) => Object.fromEntries([...map].map(([k, v]) => [JSON.parse(k).split("\u0000")[1], Math.round(v * 100) / 100]));

describe("carries over three months", () => {
  // Groceries rolls over: December underspends by 20, January overspends by
  // 35 of its 100 + 20, February covers the 15 by planning 115 and spends 90.
  // Fun does not roll over: its overspending of December shows nowhere later.
  // Rent is new in January: it carries 0 in.
  const months = new Map([
    ["2025-12", { income: 3000, categories: [category(1, "Groceries", 100, 80), category(2, "Fun", 50, 70, { rolls: 0 })] }],
    [
      "2026-01",
      { income: 3000, categories: [category(11, "Groceries", 100, 135), category(12, "Fun", 50, 10, { rolls: 0 }), category(13, "Rent", 1000, 1000)] },
    ],
    ["2026-02", { income: 3000, categories: [category(21, "Groceries", 115, 90), category(22, "Fun", 50, 0)] }],
  ]);
  const start = { categories: new Map(), toAssign: 0 };
  const carries = carryForward("2025-12", start, "2026-03", months);

  test("each month carries its available amounts, overspending as a negative amount", () => {
    assert.deepEqual(
      carries.map(({ month, categories }) => [month, round(categories)]),
      [
        ["2026-01", { Groceries: 20, Fun: -20 }],
        ["2026-02", { Groceries: -15, Fun: 40, Rent: 0 }],
        ["2026-03", { Groceries: 10, Fun: 90 }],
      ],
    );
  });

  const cases = [
    { name: "underspent December shows +20 in January", month: "2026-01", row: months.get("2026-01").categories[0], carried: 20, available: -15, over: true },
    { name: "a category that does not roll over shows no carry", month: "2026-01", row: months.get("2026-01").categories[1], carried: 0, available: 40, over: false },
    { name: "a category missing last month carries 0", month: "2026-01", row: months.get("2026-01").categories[2], carried: 0, available: 0, over: false },
    { name: "a plan raised to cover the overspending", month: "2026-02", row: months.get("2026-02").categories[0], carried: -15, available: 10, over: false },
    { name: "rolling now takes what was left while it did not roll", month: "2026-02", row: months.get("2026-02").categories[1], carried: 40, available: 90, over: false },
  ];
  for (const { name, month, row, carried, available, over } of cases) {
    test(name, () => {
      const into = carries.find((c) => c.month === month).categories;
      const figures = envelopeFigures(row, row.spent, receivedCarries([row], into).get(row.id));
      assert.deepEqual([Math.round(figures.carried * 100) / 100, Math.round(figures.available * 100) / 100, figures.over], [carried, available, over]);
    });
  }

  test("To Assign chains month by month: income − assigned + what the month before left", () => {
    assert.deepEqual(carries.map((c) => Math.round(c.toAssign * 100) / 100), [2850, 2850 + 1850, 2850 + 1850 + 2835]);
    assert.equal(toAssignOf(3000, 1165, 0), 1835, "off: the month alone");
    assert.equal(toAssignOf(3000, 1165, 4700), 6535, "on: the carry added");
  });

  test("a month without a budget in the chain counts its income only", () => {
    const gap = carryForward("2025-11", start, "2026-01", new Map([["2025-11", { income: 100, categories: [category(1, "Groceries", 30, 0)] }]]));
    assert.deepEqual(gap.map(({ month, toAssign, categories }) => [month, toAssign, round(categories)]), [
      ["2025-12", 70, { Groceries: 30 }],
      ["2026-01", 70, {}],
    ]);
  });
});

test("keys: the same name in another group is another envelope; of two of one key the lowest id takes the carry", () => {
  const into = new Map([[key("Groceries"), 20], [key("Groceries", "Other"), 5]]);
  const rows = [category(9, "Groceries", 0, 0), category(4, "Groceries", 0, 0), category(5, "Groceries", 0, 0, { group: "Other" })];
  assert.deepEqual([...receivedCarries(rows, into)], [[4, 20], [5, 5]]);
  const out = carriesOut({ income: 0, categories: rows }, { categories: into, toAssign: 0 }).categories;
  assert.deepEqual([...out], [[key("Groceries"), 20], [key("Groceries", "Other"), 5]]);
});

test("the bar is what is spent of carried + planned", () => {
  assert.equal(envelopeFigures({ planned_amount: 0, rolls_over: 1 }, 25, 100).barPercent, "25.0");
  assert.equal(envelopeFigures({ planned_amount: 0, rolls_over: 0 }, 25, 100).barPercent, "0.0");
  assert.equal(envelopeFigures({ planned_amount: 50, rolls_over: 1 }, 80, -20).barPercent, "100.0");
});

describe("a target's need this month", () => {
  const figures = (planned, spent, carried, rolls = 1) => envelopeFigures({ planned_amount: planned, rolls_over: rolls }, spent, carried);
  const cases = [
    { name: "monthly amount", target: { target_kind: "monthly", target_amount: 200 }, figures: figures(150, 0, 40), need: 200, still: 50 },
    { name: "monthly amount planned in full", target: { target_kind: "monthly", target_amount: 200 }, figures: figures(200, 0, 0), need: 200, still: 0 },
    // 1200 by June from March: 4 months counting March; 300 held already.
    { name: "by a date, held carry counted", target: { target_kind: "by_date", target_amount: 1200, target_date: "2026-06-15" }, figures: figures(0, 0, 300), need: 225, still: 225 },
    { name: "by a date, no roll-over holds nothing", target: { target_kind: "by_date", target_amount: 1200, target_date: "2026-06-15" }, figures: figures(0, 0, 300, 0), need: 300, still: 300 },
    { name: "by a date, thirds rounded up to the cent", target: { target_kind: "by_date", target_amount: 100, target_date: "2026-05-01" }, figures: figures(33.33, 0, 0), need: 33.34, still: 0.01 },
    { name: "by a date already passed: all that remains now", target: { target_kind: "by_date", target_amount: 500, target_date: "2026-01-31" }, figures: figures(0, 0, 100), need: 400, still: 400 },
    { name: "by a date, more held than the target", target: { target_kind: "by_date", target_amount: 100, target_date: "2026-06-01" }, figures: figures(0, 0, 150), need: 0, still: 0 },
    // Available = carried + planned − spent = 500 needs planned = 500 − (120 − 30).
    { name: "a balance of X", target: { target_kind: "balance", target_amount: 500 }, figures: figures(100, 30, 120), need: 410, still: 310 },
    { name: "a balance already held", target: { target_kind: "balance", target_amount: 500 }, figures: figures(0, 0, 650), need: 0, still: 0 },
  ];
  for (const { name, target, figures: shown, need, still } of cases) {
    test(name, () => {
      const answer = targetNeed(target, shown, "2026-03");
      assert.deepEqual([answer.need, answer.stillNeeded, answer.met], [need, still, still === 0]);
    });
  }
  test("no target, or an unknown kind, asks nothing", () => {
    assert.equal(targetNeed({ target_kind: null }, figures(0, 0, 0), "2026-03"), null);
    assert.equal(targetNeed({ target_kind: "weekly", target_amount: 5 }, figures(0, 0, 0), "2026-03"), null);
  });
  test("rounding up to the cent leaves float noise alone", () => {
    assert.deepEqual([upToCent(50.000000001), upToCent(33.333333), upToCent(0.1 + 0.2)], [50, 33.34, 0.3]);
  });
});

test("totals of a group add available, which is left where nothing rolls", () => {
  const totals = figureTotals([
    envelopeFigures({ planned_amount: 100, rolls_over: 1 }, 80, 20),
    envelopeFigures({ planned_amount: 50, rolls_over: 0 }, 70, 999),
  ]);
  assert.deepEqual(totals, { planned: 150, spent: 150, available: 20 });
});
