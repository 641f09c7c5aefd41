import { test } from "node:test";
import assert from "node:assert/strict";

import { detectDateOrder, parseDate } from "../../client/public/js/statements/dates.js";
import { detectDecimalMark, parseAmount } from "../../client/public/js/statements/amounts.js";

test("dates in the forms bank exports use read as the same calendar day", () => {
  // [text, order, expected]
  const table = [
    ["2024-03-05", null, "2024-03-05"],
    ["2024/3/5", null, "2024-03-05"],
    ["20240305", null, "2024-03-05"],
    ["2024-03-05 14:22:01", null, "2024-03-05"],
    ["2024-03-05T14:22:01Z", null, "2024-03-05"],
    ["03/05/2024", "mdy", "2024-03-05"],
    ["03/05/2024", "dmy", "2024-05-03"],
    ["5.3.2024", "dmy", "2024-03-05"],
    ["3-5-24", "mdy", "2024-03-05"],
    ["3/5/99", "mdy", "1999-03-05"],
    ["05 Mar 2024", null, "2024-03-05"],
    ["5-March-2024", null, "2024-03-05"],
    ["Mar 5, 2024", null, "2024-03-05"],
    ["Sept 30 2024", null, "2024-09-30"],
    ["29/02/2024", "dmy", "2024-02-29"],
  ];
  for (const [text, order, expected] of table) assert.equal(parseDate(text, order), expected, `${text} ${order}`);
});

test("texts that name no real day, or need an order that was not given, are no dates", () => {
  const table = [
    ["2024-02-30", "mdy"],
    ["29/02/2023", "dmy"],
    ["13/05/2024", "mdy"],
    ["03/05/2024", null],
    ["2024-05-31x", "mdy"],
    ["Marching 5, 2024", "mdy"],
    ["Total", "dmy"],
    ["12.50", "dmy"],
    ["", "mdy"],
    [null, "mdy"],
  ];
  for (const [text, order] of table) assert.equal(parseDate(text, order), null, `${text} ${order}`);
});

test("the date order comes from the file; when every date fits both it is left open", () => {
  const table = [
    [["2024-03-05", "2024-03-14"], { order: "ymd", ambiguous: false }],
    [["03/14/2024", "03/05/2024"], { order: "mdy", ambiguous: false }],
    [["14/03/2024", "05/03/2024"], { order: "dmy", ambiguous: false }],
    [["01/02/2024", "03/04/2024"], { order: null, ambiguous: true }],
    [["5 Mar 2024", "01/02/2024", "13/02/2024"], { order: "dmy", ambiguous: false }],
    [["Total", "abc"], { order: null, ambiguous: false }],
  ];
  for (const [values, expected] of table) {
    const { order, ambiguous } = detectDateOrder(values);
    assert.deepEqual({ order, ambiguous }, expected, values.join(" "));
  }
});

test("amounts read with grouping, either decimal mark, and every way of writing a minus", () => {
  // [text, decimal mark, expected]
  const table = [
    ["-1,234.56", ".", -1234.56],
    ["1.234,56", ",", 1234.56],
    ["1 234,56", ",", 1234.56],
    ["1\u202f234,56", ",", 1234.56],
    ["1'234.56", ".", 1234.56],
    ["(12.50)", ".", -12.5],
    ["12.50-", ".", -12.5],
    ["\u221212.50", ".", -12.5],
    ["$ 12.50", ".", 12.5],
    ["-$12.50", ".", -12.5],
    ["€-3,50", ",", -3.5],
    ["12,50 EUR", ",", 12.5],
    ["45.00 DR", ".", -45],
    ["45.00CR", ".", 45],
    ["+5", ".", 5],
    [".5", ".", 0.5],
    ["-0.00", ".", 0],
  ];
  for (const [text, mark, expected] of table) assert.equal(parseAmount(text, mark), expected, `${text} ${mark}`);
});

test("text that is no amount under the column's decimal mark is refused, never misread", () => {
  const table = [
    ["12,50", "."],
    ["1,2", "."],
    ["1.234.5", ","],
    ["12.3.4", "."],
    ["1e5", "."],
    ["abc", "."],
    ["", "."],
    ["--5", "."],
    ["5", "?"],
  ];
  for (const [text, mark] of table) assert.equal(parseAmount(text, mark), null, `${text} ${mark}`);
});

test("the decimal mark of a column follows the values that show it unmistakably", () => {
  const table = [
    [["-3,80", "2.345,67"], ","],
    [["1,234.00", "5.5"], "."],
    [["1,234", "2,000"], "."],
    [["12;50"], "."],
    [[], "."],
  ];
  for (const [values, mark] of table) assert.equal(detectDecimalMark(values), mark, values.join(" "));
});
