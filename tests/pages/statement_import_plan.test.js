import { test } from "node:test";
import assert from "node:assert/strict";

import { mostHolding, suggestedAccountId } from "../../client/public/js/statements/import_plan.js";

const PREFIX = "import-";
// Two accounts earlier imports made, one of them for an OFX account ending in
// 6789; a bank's account with the same last digits; a hand-made one.
const ACCOUNTS = [
  { id: 1, mask: "6789", plaid_account_id: "import-a" },
  { id: 2, mask: null, plaid_account_id: "import-b" },
  { id: 3, mask: "6789", plaid_account_id: "bank-c" },
  { id: 4, mask: null, plaid_account_id: "cash" },
];
const CSV = { format: "csv" };
const ofx = (...accountIds) => ({ format: "ofx", statements: accountIds.map((accountId) => ({ accountId })) });
const held = (entries) => new Map(entries.map(([id, keys]) => [id, new Set(keys)]));

test("a statement goes to the account holding the most of its rows, else an OFX account's earlier import, else a new account", () => {
  // [case, file, statement, holders as [account id, keys], suggested id, rows that account holds]
  const table = [
    ["nobody holds a CSV file", CSV, 0, [], null, null],
    ["the account with the most rows", CSV, 0, [[2, ["a"]], [4, ["b", "c"]]], 4, 2],
    ["a tie goes to the older account", CSV, 0, [[4, ["a", "b"]], [2, ["c", "d"]]], 2, 2],
    ["an account no longer listed is passed over", CSV, 0, [[9, ["a", "b", "c"]], [4, ["d"]]], 4, 1],
    ["an OFX account by its last four digits, never a bank's", ofx("000123456789"), 0, [], 1, null],
    ["held rows outweigh the digits", ofx("000123456789"), 0, [[4, ["a"]]], 4, 1],
    ["the chosen statement's digits", ofx("5555", "XX-6789"), 1, [], 1, null],
    ["digits no import made", ofx("000055550000"), 0, [], null, null],
    ["an OFX account without a number", ofx(null), 0, [], null, null],
  ];
  for (const [name, read, statementIndex, entries, expected, known] of table) {
    const holder = mostHolding(ACCOUNTS, held(entries));
    assert.equal(holder?.known ?? null, known, name);
    assert.equal(suggestedAccountId(read, ACCOUNTS, holder, { statementIndex, importedPrefix: PREFIX }), expected, name);
  }
});
