import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { ofxDate, parseOfxTree, readOfxStatements } from "../../client/public/js/statements/ofx.js";

const fixture = (name) => readFileSync(new URL(`../e2e/fixtures/import/${name}`, import.meta.url), "utf8");
const brief = ({ date, amount, name, notes, fitId }) => [date, amount, name, notes, fitId];

test("an OFX 1.x bank statement with unclosed leaves reads its account, balances and rows", () => {
  const [statement, ...more] = readOfxStatements(fixture("bank_sgml.ofx"));
  assert.equal(more.length, 0);
  const { transactions, problems, ...account } = statement;
  assert.deepEqual(account, {
    kind: "bank",
    accountId: "000123456789",
    accountType: "CHECKING",
    bankId: "071000013",
    institution: "First Prairie Bank",
    currency: "USD",
    ledgerBalance: 2865.01,
    balanceDate: "2024-03-15",
    availableBalance: 2800,
  });
  assert.deepEqual(problems, []);
  assert.deepEqual(transactions.map(brief), [
    ["2024-03-02", 25, "GREEN GROCER", "POS PURCHASE", "FP2024030201"],
    ["2024-03-05", -1200, "ACME PAYROLL", null, "FP2024030501"],
    // A check without a payee is named by its number; its empty MEMO stays empty.
    ["2024-03-10", 300, "Check 1042", null, "FP2024031001"],
    ["2024-03-14", 9.99, "SMITH & SONS HARDWARE", null, "FP2024031401"],
  ]);
  assert.deepEqual(transactions.map((t) => t.line), [43, 51, 58, 66]);
});

test("an OFX 2.x credit-card statement and a one-line QFX read the same way", () => {
  const [card] = readOfxStatements(fixture("credit_card.ofx"));
  assert.deepEqual([card.kind, card.accountId, card.institution, card.ledgerBalance], ["credit", "XXXXXXXXXXXX4321", "Harbor Card Services", -839.4]);
  assert.deepEqual(card.transactions.map(brief), [
    ["2024-03-03", 89.4, "ROADSIDE DINER", "Dining", "2024030324692163"],
    ["2024-03-11", 1250, "FLIGHTS <ONLINE>", null, "2024031124692164"],
    ["2024-03-25", -500, "PAYMENT THANK YOU", null, "2024032524692165"],
  ]);

  const [savings] = readOfxStatements(fixture("savings.qfx"));
  assert.deepEqual([savings.kind, savings.accountType, savings.institution], ["bank", "SAVINGS", "Maple Credit Union"]);
  assert.deepEqual(savings.transactions.map(brief), [
    ["2024-01-31", -3.21, "Dividend earned", null, "MCU-INT-0131"],
    ["2024-01-15", 100, "Transfer to checking", "Online banking transfer", "MCU-XFR-0115"],
  ]);
});

test("an element left open inside a closed one was an empty leaf: what followed it belongs to the parent", () => {
  const tree = parseOfxTree("<OFX><STMTTRN><MEMO><NAME>SHOP<TRNAMT>-1</STMTTRN><STMTTRN><NAME>NEXT</STMTTRN></OFX>");
  const shape = (node) => (node.value !== null ? `${node.name}=${node.value}` : { [node.name]: node.children.map(shape) });
  assert.deepEqual(shape(tree.children[0]), {
    OFX: [{ STMTTRN: ["MEMO=", "NAME=SHOP", "TRNAMT=-1"] }, { STMTTRN: ["NAME=NEXT"] }],
  });
});

test("rows without a readable date or amount are listed by line; the others still read", () => {
  const text = `OFXHEADER:100

<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>
<STMTTRN><DTPOSTED>20240230<TRNAMT>-1.00<FITID>A</STMTTRN>
<STMTTRN><DTPOSTED>20240301<TRNAMT>lots<FITID>B</STMTTRN>
<STMTTRN><TRNAMT>-2<FITID>C</STMTTRN>
<STMTTRN><DTPOSTED>20240302<TRNAMT>-7,25<FITID>D<NAME>A &#38; B &#x263A; &bogus;</STMTTRN>
<STMTTRN><DTUSER>20240303<TRNAMT>+40<FITID>E<PAYEE><NAME>City Power<ADDR1>1 Main St</PAYEE><MEMO>Refund</STMTTRN>
</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`;
  const [statement] = readOfxStatements(text);
  assert.deepEqual(statement.problems, [
    { line: 4, reason: 'the date "20240230" cannot be read' },
    { line: 5, reason: 'the amount "lots" cannot be read' },
    { line: 6, reason: "it has no date" },
  ]);
  assert.deepEqual(statement.transactions.map(brief), [
    ["2024-03-02", 7.25, "A & B ☺ &bogus;", null, "D"],
    // A payee aggregate names the row when NAME is missing; the user's date stands in for the posting date.
    ["2024-03-03", -40, "City Power", "Refund", "E"],
  ]);
});

test("broken and hostile documents end in a result, never in an exception", () => {
  const deep = "<OFX>" + "<A>".repeat(200000) + "</OFX>";
  const cases = [
    ["no OFX element", "OFXHEADER:100\n\n<HTML></HTML>", null],
    ["cut off inside a tag", "<OFX><BANKMSGSRSV1><STMTRS><BANKTRANLIST><STMTTRN><TRNAMT", []],
    ["stray end tags", "<OFX></STMTTRN></X><STMTRS></STMTRS></OFX>", []],
    ["deep nesting", deep, []],
  ];
  for (const [name, text, expected] of cases) {
    const statements = readOfxStatements(text);
    if (expected === null) assert.equal(statements, null, name);
    else assert.ok(Array.isArray(statements), name);
  }
  assert.equal(readOfxStatements(cases[2][1]).length, 1, "an empty statement is still a statement");
});

test("OFX date-times keep their calendar day whatever the time and zone", () => {
  const table = [
    ["20240302", "2024-03-02"],
    ["20240302235959.999[-12:BIT]", "2024-03-02"],
    ["20241301", null],
    ["2024", null],
    [undefined, null],
  ];
  for (const [text, expected] of table) assert.equal(ofxDate(text), expected, String(text));
});
