import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import Papa from "papaparse";

import { csvTransactions, guessMapping, readCsvTable } from "../../client/public/js/statements/csv.js";
import { decodeText } from "../../client/public/js/statements/read_file.js";

const fixture = (name) => decodeText(readFileSync(new URL(`../e2e/fixtures/import/${name}`, import.meta.url))).text;
const read = (text) => readCsvTable(text, Papa);
const rows = (table, mapping) => csvTransactions(table, mapping).transactions.map(({ line, date, amount, name, merchantName }) => [line, date, amount, name, merchantName]);

test("each fixture's columns, date order and decimal mark are found without help", () => {
  // [fixture, columns, mapping fields that matter]
  const table = [
    ["signed_amounts.csv", ["Posting Date", "Description", "Amount", "Balance"],
      { date: 0, description: 1, mode: "amount", amount: 2, dateOrder: "mdy", decimalMark: "." }],
    ["debit_credit_dmy.csv", ["Date", "Details", "Debit", "Credit", "Balance"],
      { date: 0, description: 1, mode: "debitCredit", debit: 2, credit: 3, dateOrder: "dmy", decimalMark: "." }],
    ["decimal_comma_bom.csv", ["Buchungstag", "Empfänger", "Verwendungszweck", "Betrag (EUR)"],
      { date: 0, description: 2, payee: 1, mode: "amount", amount: 3, dateOrder: "dmy", decimalMark: "," }],
    ["ambiguous_dates.csv", ["Date", "Description", "Amount"],
      { date: 0, description: 1, amount: 2, dateOrder: null, ambiguousDates: true }],
  ];
  for (const [name, columns, expected] of table) {
    const csv = read(fixture(name));
    assert.deepEqual(csv.columns, columns, name);
    const mapping = guessMapping(csv);
    for (const [field, value] of Object.entries(expected)) assert.equal(mapping[field], value, `${name} ${field}`);
  }
});

test("rows are stored with money out positive: signed amounts, debit and credit columns, decimal commas", () => {
  const signed = read(fixture("signed_amounts.csv"));
  assert.deepEqual(rows(signed, guessMapping(signed)), [
    [2, "2024-03-15", 42.17, "CORNER MARKET, INC.", null],
    [3, "2024-03-14", -2500, "PAYROLL ACME CORP", null],
    [4, "2024-03-12", 4.5, "COFFEE BAR", null],
    [5, "2024-03-12", 4.5, "COFFEE BAR", null],
    [6, "2024-03-02", 61.03, "CITY WATER UTILITY", null],
  ]);
  // A card issuer that writes charges as positive numbers.
  assert.deepEqual(rows(signed, { ...guessMapping(signed), moneyOut: "positive" })[0], [2, "2024-03-15", -42.17, "CORNER MARKET, INC.", null]);

  const debitCredit = read(fixture("debit_credit_dmy.csv"));
  assert.deepEqual(rows(debitCredit, guessMapping(debitCredit)), [
    [5, "2024-03-01", 23.4, "TESCO STORES 2231", null],
    [6, "2024-03-05", -1850, "SALARY NORTHWIND LTD", null],
    [7, "2024-03-13", 950, "RENT MARCH", null],
    [8, "2024-03-28", -15.99, "REFUND ARGOS", null],
  ]);

  const comma = read(fixture("decimal_comma_bom.csv"));
  assert.deepEqual(rows(comma, guessMapping(comma)), [
    [2, "2024-04-02", 3.8, "Brötchen", "Bäckerei Müller"],
    [3, "2024-04-15", -2345.67, "Gehalt April", "Arbeitgeber GmbH"],
    [4, "2024-04-30", 1020, "Strom", "Stadtwerke"],
  ]);
});

test("the ambiguous date order reads the rows only once it is chosen, either way", () => {
  const csv = read(fixture("ambiguous_dates.csv"));
  const mapping = guessMapping(csv);
  assert.equal(csvTransactions(csv, mapping).transactions.length, 0);
  const dates = (order) => csvTransactions(csv, { ...mapping, dateOrder: order }).transactions.map((t) => t.date);
  assert.deepEqual(dates("mdy"), ["2024-01-02", "2024-03-04", "2024-05-06"]);
  assert.deepEqual(dates("dmy"), ["2024-02-01", "2024-04-03", "2024-06-05"]);
});

test("rows whose date or amount cannot be read are reported with their line, the rest are kept", () => {
  const csv = read(fixture("bad_rows.csv"));
  const { transactions, problems } = csvTransactions(csv, guessMapping(csv));
  assert.deepEqual(transactions.map((t) => [t.line, t.name]), [[2, "FARMERS MARKET"], [6, "BAKERY"]]);
  assert.deepEqual(problems, [
    { line: 3, reason: 'the amount "abc" cannot be read' },
    { line: 4, reason: 'the date "2024-05-31x" cannot be read' },
    { line: 5, reason: 'the date "2024-02-30" cannot be read' },
    { line: 7, reason: 'the date "Total" cannot be read' },
  ]);
});

test("any delimiter and quoting; lines count across quoted line breaks; a missing header names columns by number", () => {
  const table = [
    ["tab", "Date\tMemo\tAmount\n2024-01-05\tRENT\t-900\n", ["Date", "Memo", "Amount"], [[2, "2024-01-05", 900, "RENT", null]]],
    ["pipe, no header", "2024-01-05|-900|RENT\n", ["Column 1", "Column 2", "Column 3"], [[1, "2024-01-05", 900, "RENT", null]]],
    ["quoted line break", 'Date,Description,Amount\n2024-01-05,"TWO\nLINES",-1\n2024-01-06,"SAY ""HI""",-2\n', ["Date", "Description", "Amount"],
      [[2, "2024-01-05", 1, "TWO\nLINES", null], [4, "2024-01-06", 2, 'SAY "HI"', null]]],
  ];
  for (const [name, text, columns, expected] of table) {
    const csv = read(text);
    assert.deepEqual(csv.columns, columns, name);
    assert.deepEqual(rows(csv, guessMapping(csv)), expected, name);
  }
});

test("a table without dates or without amounts is refused with a message that says which", () => {
  const table = [
    [fixture("no_amount.csv"), /no column of amounts/],
    ["Description,Amount\nCOFFEE,-4.50\nTEA,-3.00\n", /no column of dates/],
    [fixture("letter.txt"), /neither CSV nor OFX\/QFX/],
  ];
  for (const [text, message] of table) assert.throws(() => read(text), message);
});
