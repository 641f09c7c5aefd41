import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import Papa from "papaparse";

import { statementBalance } from "../../client/public/js/statements/statement_balance.js";
import { readStatementFile } from "../../client/public/js/statements/read_file.js";
import { guessMapping } from "../../client/public/js/statements/csv.js";

const fixture = (name) => readFileSync(new URL(`../e2e/fixtures/import/${name}`, import.meta.url));
const readText = (text) => readStatementFile(new TextEncoder().encode(text), Papa);
const csv = (read, changes = {}) => ({ mapping: { ...guessMapping(read.table), ...changes } });

test("an OFX statement's ledger balance stands at its DTASOF; a card's is stored as what is owed", () => {
  // [fixture, debt, expected]
  const cases = [
    ["bank_sgml.ofx", false, { current: 2865.01, available: 2800, date: "2024-03-15" }],
    ["savings.qfx", false, { current: 4103.21, available: null, date: "2024-01-31" }],
    ["credit_card.ofx", true, { current: 839.4, available: null, date: "2024-03-31" }],
  ];
  for (const [name, debt, expected] of cases) {
    assert.deepEqual(statementBalance(readStatementFile(fixture(name)), {}, debt), expected, name);
  }
});

test("an OFX ledger balance without DTASOF stands at the statement's last row; none at all gives no balance", () => {
  const ofx = (ledger) =>
    `OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1234</BANKACCTFROM><BANKTRANLIST>` +
    `<STMTTRN><DTPOSTED>20240310<TRNAMT>-5</STMTTRN><STMTTRN><DTPOSTED>20240302<TRNAMT>-7</STMTTRN></BANKTRANLIST>` +
    `${ledger}</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`;
  assert.deepEqual(statementBalance(readText(ofx("<LEDGERBAL><BALAMT>88.00</LEDGERBAL>"))), { current: 88, available: null, date: "2024-03-10" });
  assert.equal(statementBalance(readText(ofx(""))), null);
});

test("a CSV balance is the one on the latest date's row, whichever way the file runs", () => {
  // A newest-first file's latest day ends on its first row; an oldest-first file's on its last.
  const cases = [
    ["newest first", "Date,Description,Amount,Balance\n2024-03-15,B,-2.00,90.00\n2024-03-15,A,-8.00,92.00\n2024-03-01,Z,-1.00,100.00\n", 90],
    ["oldest first", "Date,Description,Amount,Balance\n2024-03-01,Z,-1.00,100.00\n2024-03-15,A,-8.00,92.00\n2024-03-15,B,-2.00,90.00\n", 90],
    ["a last row without a balance", "Date,Description,Amount,Balance\n2024-03-01,Z,-1.00,100.00\n2024-03-15,A,-8.00,92.00\n2024-03-16,B,-2.00,\n", 92],
  ];
  for (const [label, text, current] of cases) {
    const read = readText(text);
    assert.deepEqual(statementBalance(read, csv(read)), { current, available: null, date: "2024-03-15" }, label);
  }

  const fixtures = readStatementFile(fixture("debit_credit_dmy.csv"), Papa);
  assert.deepEqual(statementBalance(fixtures, csv(fixtures)), { current: 1892.59, available: null, date: "2024-03-28" });
  const signed = readStatementFile(fixture("signed_amounts.csv"), Papa);
  assert.deepEqual(statementBalance(signed, csv(signed)), { current: 1957.83, available: null, date: "2024-03-15" });
});

test("a CSV file without a balance column, or with it unchosen, gives no balance", () => {
  const plain = readStatementFile(fixture("ambiguous_dates.csv"), Papa);
  assert.equal(guessMapping(plain.table).balance, null);
  assert.equal(statementBalance(plain, csv(plain, { dateOrder: "dmy" })), null);
  const signed = readStatementFile(fixture("signed_amounts.csv"), Papa);
  assert.equal(statementBalance(signed, csv(signed, { balance: null })), null);
});

test("a card's CSV balance is owed as the file writes charges: below zero when charges are, as written when they are positive", () => {
  // [label, amount, balance, moneyOut, debt, stored]
  const cases = [
    ["a card file with charges below zero", "-250.00", "-1234.56", "negative", true, 1234.56],
    ["a card file with charges positive", "250.00", "1234.56", "positive", true, 1234.56],
    ["an overdrawn bank account", "-250.00", "-12.00", "negative", false, -12],
  ];
  for (const [label, amount, balance, moneyOut, debt, current] of cases) {
    const read = readText(`Date,Description,Amount,Balance\n2024-03-15,FLIGHTS,${amount},${balance}\n`);
    assert.equal(statementBalance(read, csv(read, { moneyOut }), debt).current, current, label);
  }
});
