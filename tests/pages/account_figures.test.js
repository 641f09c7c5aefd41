import { test } from "node:test";
import assert from "node:assert/strict";

import { netWorth, shownBalance } from "../../client/public/js/mvc/account_figures.js";
import { accountBalance } from "../../client/public/js/mvc/views/accounts/_balance.js";

test("net worth counts every account that is no debt as an asset and subtracts what cards and loans owe", () => {
  const accounts = [
    { account_type: "depository", balance: 1200.1 },
    { account_type: "cash", balance: 0.2 },
    { account_type: "investment", balance: 500 },
    { account_type: "credit", balance: 300.05 },
    { account_type: "loan", balance: 1000 },
    { account_type: "depository", balance: null },
  ];
  assert.deepEqual(netWorth(accounts), { assets: 1700.3, liabilities: 1300.05, net: 400.25 });
  assert.deepEqual(netWorth([]), { assets: 0, liabilities: 0, net: 0 });
  assert.deepEqual(netWorth([{ account_type: "loan", balance: 20 }]), { assets: 0, liabilities: 20, net: -20 });
});

test("a balance is drawn as held, or as owed for a card or a loan", () => {
  // [account, shown balance, text, red]
  const cases = [
    [{ account_type: "depository", balance: 1234.5 }, { amount: 1234.5, owed: false }, "$1,234.50", false],
    [{ account_type: "cash", balance: -12 }, { amount: -12, owed: false }, "-$12.00", true],
    [{ account_type: "credit", balance: 1234.56 }, { amount: 1234.56, owed: true }, "$1,234.56 owed", true],
    [{ account_type: "loan", balance: 0.1 + 0.2 }, { amount: 0.3, owed: true }, "$0.30 owed", true],
    [{ account_type: "credit", balance: 0 }, { amount: 0, owed: true }, "$0.00 owed", false],
    [{ account_type: "credit", balance: -40 }, { amount: -40, owed: true }, "$40.00 credit", false],
  ];
  for (const [account, shown, text, red] of cases) {
    assert.deepEqual(shownBalance(account), shown, text);
    const html = accountBalance(account);
    assert.equal(html.replace(/<[^>]+>/g, ""), text);
    assert.equal(html.includes("text-red-700"), red, text);
  }
});
