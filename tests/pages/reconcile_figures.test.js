import { test } from "node:test";
import assert from "node:assert/strict";

import {
  adjustmentAmount,
  parseAmount,
  reconcileFigures,
  startingBalance,
} from "../../client/public/js/mvc/reconcile_figures.js";
import { RunningBalance } from "../../client/public/js/mvc/running_balance.js";

test("a reconciliation starts from the last reconciled balance, or before the rows not yet reconciled", () => {
  // [account, sum of the unreconciled rows' amounts, start in cents]
  const cases = [
    // Every row of the account is here and none is reconciled: it starts from nothing.
    [{ account_type: "depository", balance: 660, reconciled_balance: null }, -660, 0],
    // A bank's balance of 1,000 with 120.50 spent since the last statement the rows explain.
    [{ account_type: "depository", balance: 1000, reconciled_balance: null }, 120.5, 112050],
    [{ account_type: "depository", balance: 1000, reconciled_balance: 714.6 }, 120.5, 71460],
    // A card owes 300, of which 80 is in rows not reconciled yet.
    [{ account_type: "credit", balance: 300, reconciled_balance: null }, 80, 22000],
    [{ account_type: "depository", balance: null, reconciled_balance: null }, 0, 0],
  ];
  for (const [account, total, start] of cases) assert.equal(startingBalance(account, total), start, JSON.stringify(account));
});

test("the cleared balance moves by the ticked rows only, and the difference is taken to the cent", () => {
  const rows = [
    { amount: -2000, cleared: 1 },
    { amount: 85.4, cleared: 1 },
    { amount: 1200, cleared: 1 },
    { amount: 4.6, cleared: 0 },
  ];
  assert.deepEqual(reconcileFigures({ start: 0, rows, statement: 71460, owed: false }), { cleared: 71460, difference: 0 });
  assert.deepEqual(reconcileFigures({ start: 0, rows, statement: 71000, owed: false }), { cleared: 71460, difference: -460 });
  assert.deepEqual(reconcileFigures({ start: 0, rows, statement: null, owed: false }), { cleared: 71460, difference: null });
  // On a card, money out raises what is owed.
  assert.deepEqual(reconcileFigures({ start: 10000, rows: [{ amount: 25.5, cleared: 1 }], statement: 12550, owed: true }), {
    cleared: 12550,
    difference: 0,
  });
});

test("an adjustment books the difference in the sign of the account's rows", () => {
  // [difference in cents, owed, amount]: a statement 4.60 below the rows is 4.60 more out.
  const cases = [[-460, false, 4.6], [1250, false, -12.5], [-460, true, -4.6], [1250, true, 12.5], [0, false, 0]];
  for (const [difference, owed, amount] of cases) assert.equal(adjustmentAmount(difference, owed), amount);
});

test("typed statement balances are read to the cent", () => {
  const cases = [["714.60", 71460], ["$1,234.5", 123450], [" -12 ", -1200], [".5", 50], ["", null], ["abc", null], ["1.2.3", null]];
  for (const [text, cents] of cases) assert.equal(parseAmount(text), cents, text);
});

test("a running balance carries from page to page, newest first", () => {
  const running = new RunningBalance(65000, false);
  const first = running.mark([{ amount: 10 }, { amount: 10 }]);
  const second = running.mark([{ amount: -1000 }, { amount: 0.1 }]);
  assert.deepEqual([...first, ...second].map((row) => row.running_balance), [650, 660, 670, -330]);
});
