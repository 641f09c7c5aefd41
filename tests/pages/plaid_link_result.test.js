import { test } from "node:test";
import assert from "node:assert/strict";

import {
  checkLinkResult,
  deepLinkFor,
  MAX_LINK_DATA_LENGTH,
  newLinkState,
  readLinkData,
} from "../../client/public/js/plaid_link_result.js";

const account = {
  plaid_account_id: "acc-1",
  name: "Everyday Checking",
  official_name: null,
  account_type: "depository",
  subtype: "checking",
  current_balance: 120.5,
  available_balance: 100,
  mask: "0000",
};
const data = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");

test("a success link carries the result as base64url JSON and the state, and reads back the same", () => {
  // "é" and "?>" put "-" and "_" into the encoding.
  const result = { external_id: "ext-1", institution_name: "Bänk ?>?>", accounts: [account] };
  const link = new URL(deepLinkFor("plaid-link-success", result, "st4te"));
  assert.equal(link.protocol, "tallyfern:");
  assert.equal(link.host, "plaid-link-success");
  assert.equal(link.searchParams.get("state"), "st4te");
  assert.match(link.searchParams.get("data"), /^[A-Za-z0-9_-]+$/);
  assert.deepEqual(readLinkData(link.searchParams.get("data")), result);
});

test("exit and billing links carry nothing", () => {
  for (const type of ["plaid-link-exit", "plaid-link-billing"]) {
    assert.equal(deepLinkFor(type, {}, "state"), `tallyfern://${type}`);
  }
});

test("a result without an institution name or accounts reads as null name and no accounts", () => {
  assert.deepEqual(checkLinkResult({ external_id: "x" }), { external_id: "x", institution_name: null, accounts: [] });
});

test("only the known members of a result and its accounts are kept", () => {
  const read = checkLinkResult({ external_id: "x", extra: 1, accounts: [{ plaid_account_id: "a", script: "<b>" }] });
  assert.deepEqual(read.accounts[0], {
    plaid_account_id: "a",
    name: null,
    official_name: null,
    account_type: null,
    subtype: null,
    mask: null,
    current_balance: null,
    available_balance: null,
  });
  assert.equal("extra" in read, false);
});

test("link data of the wrong shape or size is refused before anything is stored", () => {
  const table = [
    ["not base64url text", "a+b/"],
    ["base64 of bytes that are not UTF-8", Buffer.from([0x7b, 0xff, 0x7d]).toString("base64url")],
    ["text that is not JSON", Buffer.from("{nope").toString("base64url")],
    ["a list", data([])],
    ["no external id", data({ accounts: [] })],
    ["an empty external id", data({ external_id: "" })],
    ["a numeric external id", data({ external_id: 7 })],
    ["a name that is an object", data({ external_id: "x", institution_name: { a: 1 } })],
    ["accounts that are not a list", data({ external_id: "x", accounts: "acc" })],
    ["an account without id", data({ external_id: "x", accounts: [{ name: "n" }] })],
    ["an account mask that is a number", data({ external_id: "x", accounts: [{ ...account, mask: 1234 }] })],
    ["a balance that is text", data({ external_id: "x", accounts: [{ ...account, current_balance: "1e9" }] })],
    ["too many accounts", data({ external_id: "x", accounts: Array(501).fill(account) })],
    ["an overlong name", data({ external_id: "x", institution_name: "n".repeat(1025) })],
    ["data past the size limit", "A".repeat(MAX_LINK_DATA_LENGTH + 1)],
  ];
  for (const [why, text] of table) assert.throws(() => readLinkData(text), Error, why);
});

test("every hand-off gets a fresh, unguessable state", () => {
  const states = new Set(Array.from({ length: 50 }, newLinkState));
  assert.equal(states.size, 50);
  for (const state of states) assert.match(state, /^[A-Za-z0-9_-]{43}$/);
});
