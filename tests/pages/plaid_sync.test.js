import { test } from "node:test";
import assert from "node:assert/strict";

import { bankTransactionAttrs } from "../../client/public/js/plaid_sync.js";

const record = (overrides) => ({
  plaid_transaction_id: "t1",
  plaid_account_id: "a1",
  amount: 12.5,
  date: "2025-02-03",
  name: "Corner Cafe",
  merchant_name: "Corner Cafe Ltd",
  pending: false,
  category: ["Food and Drink", "Coffee"],
  ...overrides,
});

test("a bank record maps onto the local fields of a transaction of the given account", () => {
  assert.deepEqual(bankTransactionAttrs(record({ amount: -250 }), 7), {
    account_id: 7,
    amount: -250,
    date: "2025-02-03",
    name: "Corner Cafe",
    merchant_name: "Corner Cafe Ltd",
    pending: 0,
    plaid_category: "Food and Drink, Coffee",
  });
});

test("categories, merchants and the pending flag in every form the bank may send them", () => {
  const table = [
    // record members, the local fields they give
    [{ category: ["Travel"] }, { plaid_category: "Travel" }],
    [{ category: [] }, { plaid_category: "" }],
    [{ category: "Shopping" }, { plaid_category: "Shopping" }],
    [{ category: "" }, { plaid_category: null }],
    [{ category: null }, { plaid_category: null }],
    [{ category: undefined }, { plaid_category: null }],
    [{ merchant_name: "" }, { merchant_name: null }],
    [{ merchant_name: null }, { merchant_name: null }],
    [{ pending: true }, { pending: 1 }],
    [{ pending: "true" }, { pending: 0 }],
  ];
  for (const [members, fields] of table) {
    const mapped = bankTransactionAttrs(record(members), 1);
    assert.deepEqual(Object.fromEntries(Object.keys(fields).map((key) => [key, mapped[key]])), fields, JSON.stringify(members));
  }
});
