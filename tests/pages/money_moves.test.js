import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { envelopeFigures } from "../../client/public/js/envelopes/envelope_figures.js";
import {
  coverLabel,
  coverSources,
  draggedAmount,
  moveProblem,
  shortfallOf,
  typedMoveAmount,
} from "../../client/public/js/envelopes/money_moves.js";

// A month's category as monthEnvelopes gives it: the record with its figures.
const category = (id, name, planned, spent, { carried = 0, rolls = 0, group = "Food" } = {}) => {
  const record = { id, name, group_name: group, planned_amount: planned, rolls_over: rolls };
  return { ...record, figures: envelopeFigures(record, spent, carried) };
};

describe("moves", () => {
  const groceries = category(1, "Groceries", 0.1 + 0.2, 0);
  const dining = category(2, "Dining", 100, 0);

  test("a move is refused with its reason, or allowed", () => {
    // [from, to, amount, problem]
    const cases = [
      [null, dining, 5, "Choose the category to move money from."],
      [dining, null, 5, "Choose the category to move money to."],
      [dining, dining, 5, "Choose two different categories."],
      [dining, groceries, 0, "Enter an amount above $0.00."],
      [dining, groceries, null, "Enter an amount above $0.00."],
      [dining, groceries, 100.01, "Dining has $100.00 planned: moving $100.01 would make it negative."],
      [dining, groceries, 100, null],
      // 0.1 + 0.2 planned is 0.30 at cents: all of it may go.
      [groceries, dining, 0.3, null],
      [groceries, dining, 0.31, "Groceries has $0.30 planned: moving $0.31 would make it negative."],
    ];
    for (const [from, to, amount, problem] of cases) assert.equal(moveProblem(from, to, amount), problem, `${from?.name} → ${to?.name}: ${amount}`);
  });

  test("typed amounts are taken at cents; anything else is no amount", () => {
    const cases = [["25", 25], [" 12.345 ", 12.35], [".5", 0.5], ["1e3", null], ["-5", null], ["", null], ["abc", null], ["12.40", 12.4]];
    for (const [text, amount] of cases) assert.equal(typedMoveAmount(text), amount, text);
  });

  test("a drag offers the source's available amount only when it is above 0", () => {
    assert.equal(draggedAmount(category(1, "A", 50, 20).figures), 30);
    assert.equal(draggedAmount(category(1, "A", 50, 50.001).figures), null, "0.00 at cents");
    assert.equal(draggedAmount(category(1, "A", 0, 0, { rolls: 1, carried: 12.5 }).figures), 12.5);
  });
});

describe("covers", () => {
  // Dining rolls over: −10 carried + 100 − 102.40 = −12.40.
  const dining = category(1, "Dining", 100, 102.4, { rolls: 1, carried: -10 });
  const month = [
    dining,
    category(2, "Groceries", 300, 250),
    // Available from its carry only: it cannot give 12.40 from a plan of 5.
    category(3, "Trips", 5, 0, { rolls: 1, carried: 80, group: "Fun" }),
    category(4, "Books", 20, 10, { group: "Fun" }),
    category(5, "Movies", 40, 40, { group: "Fun" }),
  ];

  test("the shortfall is the overspending to the cent", () => {
    assert.equal(shortfallOf(dining.figures), 12.4);
    assert.equal(shortfallOf(category(9, "X", 0.1, 0.1 + 0.2).figures), 0.2);
    assert.equal(shortfallOf(category(9, "X", 10, 10.004).figures), 0, "less than half a cent is not over");
  });

  test("sources: To Assign first when above 0, then the others above 0 in order, each saying whether it can give it all", () => {
    const shape = (sources) => sources.map((s) => [s.name, s.available, s.enough, s.reason]);
    assert.deepEqual(shape(coverSources(month, dining, 540)), [
      ["To Assign", 540, true, null],
      ["Groceries", 50, true, null],
      ["Trips", 85, false, "only $5.00 planned"],
      ["Books", 10, false, "not enough"],
    ]);
    assert.deepEqual(shape(coverSources(month, dining, 12.39)), [
      ["To Assign", 12.39, false, "not enough"],
      ["Groceries", 50, true, null],
      ["Trips", 85, false, "only $5.00 planned"],
      ["Books", 10, false, "not enough"],
    ]);
    assert.equal(coverSources(month, dining, 0).some((s) => s.name === "To Assign"), false);
    assert.equal(coverSources(month, dining, -20).some((s) => s.name === "To Assign"), false);
  });

  test("labels name the category, the shortfall and the source", () => {
    assert.equal(coverLabel(dining, month[1], 12.4), "cover Dining's $12.40 from Groceries");
    assert.equal(coverLabel(dining, null, 12.4), "cover Dining's $12.40 from To Assign");
  });
});
