import { test } from "node:test";
import assert from "node:assert/strict";

import { bankTransactionAttrs } from "../../client/public/js/plaid_sync.js";
import { SyncTally } from "../../client/public/js/sync_result.js";
import { pagedCostText } from "../../client/public/js/capability_confirm.js";
import { fetchStatus, syncFailedStatus, syncStatus } from "../../client/public/js/mvc/views/accounts/_sync_status.js";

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

test("a sync's result line counts banks and rows in the right number and says what was charged", () => {
  const table = [
    // tally members, the line
    [{ banks: 3, added: 282, updated: 4, removed: 1, chargedCents: 0.9 }, "Synced 3 banks: 282 new, 4 updated, 1 removed · charged $0.0090"],
    [{ banks: 1, added: 1, updated: 0, removed: 0, chargedCents: 0.45 }, "Synced 1 bank: 1 new, 0 updated, 0 removed · charged $0.0045"],
    [{ banks: 0, added: 0, updated: 0, removed: 0, chargedCents: 0 }, "Synced 0 banks: 0 new, 0 updated, 0 removed · charged $0.00"],
    [{ banks: 2, added: 10, updated: 0, removed: 0, chargedCents: 12.5 }, "Synced 2 banks: 10 new, 0 updated, 0 removed · charged $0.13"],
    [{ banks: 1, added: 3, matched: 2, updated: 1, removed: 0, chargedCents: 0.45 }, "Synced 1 bank: 3 new, 1 updated, 0 removed, 2 matched · charged $0.0045"],
  ];
  for (const [members, line] of table) {
    assert.equal(textOf(syncStatus(Object.assign(new SyncTally(), members))), line, JSON.stringify(members));
  }
});

test("a tally adds up the charges the backend reported, pages' counts, and each failed bank", () => {
  const tally = new SyncTally();
  for (const answer of [{ total_charged_cents: 0.3 }, { total_charged_cents: 0.15 }, {}, null, { total_charged_cents: "x" }]) {
    tally.charge(answer);
  }
  tally.count({ added: 100, updated: 2, removed: 0 });
  tally.count({ added: 5, updated: 0, removed: 1 });
  tally.count({ added: 0, matched: 1, updated: 0, removed: 0 });
  tally.bankDone();
  tally.bankFailed("Meadow <i>Credit</i> Union", "cursor is <b>bad</b>");
  const html = syncStatus(tally);
  assert.equal(
    textOf(html),
    "Synced 1 bank: 105 new, 2 updated, 1 removed, 1 matched · Sync failed for Meadow <i>Credit</i> Union: cursor is <b>bad</b> · charged $0.0045",
  );
  assert.doesNotMatch(html, /<i>|<b>/, "the bank's name and the error stay text");

  // A record added on one page and changed on a later page of the same sync is one new row.
  const split = new SyncTally();
  split.count({ added: 2, updated: 1, knownIds: ["old"], newIds: ["a", "b"] });
  split.count({ added: 0, updated: 2, knownIds: ["b", "old"], newIds: [] });
  split.bankDone();
  assert.equal(textOf(syncStatus(split)), "Synced 1 bank: 2 new, 2 updated, 0 removed · charged $0.00");

  // With every bank failed only the failures and the charge show.
  const failed = new SyncTally();
  failed.bankFailed("Fernbank", "Failed to fetch");
  assert.equal(textOf(syncStatus(failed)), "Sync failed for Fernbank: Failed to fetch · charged $0.00");
  assert.equal(textOf(syncFailedStatus("Not Found")), "Sync failed: Not Found");
  assert.equal(textOf(fetchStatus(Object.assign(new SyncTally(), { banks: 2, chargedCents: 0.6 }), "2025-06-01")),
    "Fetched 2 banks from 2025-06-01 · charged $0.0060");
});

test("the cost line of an action of many pages names the page's price, the call beside it and how far it may go", () => {
  const accounts = { capability: "get_accounts", purpose: "read the accounts" };
  const table = [
    // page price, price beside, options, line
    [{ total_charged_cents: 0.3 }, null, { size: 100, action: "sync" },
      "$0.0030 per page of up to 100 transactions; this sync may take several pages."],
    [{ total_charged_cents: 0.3 }, { total_charged_cents: 0.15 }, { size: 100, action: "sync", banks: 3, alongside: accounts },
      "$0.0030 per page of up to 100 transactions, plus $0.0015 to read the accounts with each page; this sync may take several pages for each of 3 banks."],
    [{ total_charged_cents: 150 }, { total_charged_cents: 0 }, { size: 100, action: "sync", banks: 1, alongside: accounts },
      "$1.50 per page of up to 100 transactions, plus $0.00 to read the accounts with each page; this sync may take several pages."],
    [{ total_charged_cents: 0.5 }, null, { size: 100, action: "fetch", banks: 2 },
      "$0.0050 per page of up to 100 transactions; this fetch may take several pages for each of 2 banks."],
  ];
  for (const [price, beside, options, line] of table) assert.equal(pagedCostText(price, beside, options), line);
});

// The text a line of markup reads as.
function textOf(html) {
  const entities = { "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'", "&amp;": "&" };
  return html.replace(/<[^>]*>/g, "").replace(/&(lt|gt|quot|#39|amp);/g, (entity) => entities[entity]);
}
