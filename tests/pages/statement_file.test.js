import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import Papa from "papaparse";

import { MAX_FILE_BYTES, MAX_ROWS, decodeText, readStatementFile, sizeProblem } from "../../client/public/js/statements/read_file.js";
import { dateRange, withImportKeys } from "../../client/public/js/statements/import_keys.js";

const fixtureBytes = (name) => new Uint8Array(readFileSync(new URL(`../e2e/fixtures/import/${name}`, import.meta.url)));
const bytes = (...parts) => new Uint8Array(parts.flatMap((part) => (typeof part === "string" ? [...Buffer.from(part, "utf8")] : part)));

test("text is decoded as its byte-order mark says, else as UTF-8, else as Windows-1252", () => {
  const utf16 = (text, littleEndian) => {
    const units = [...text].flatMap((ch) => {
      const code = ch.charCodeAt(0);
      return littleEndian ? [code & 0xff, code >> 8] : [code >> 8, code & 0xff];
    });
    return new Uint8Array(littleEndian ? [0xff, 0xfe, ...units] : [0xfe, 0xff, ...units]);
  };
  const table = [
    ["UTF-8 with a mark", bytes([0xef, 0xbb, 0xbf], "Caf\u00e9;-1,50"), "Caf\u00e9;-1,50", "UTF-8"],
    ["UTF-8 without", bytes("Caf\u00e9 \u20ac"), "Caf\u00e9 \u20ac", "UTF-8"],
    ["Windows-1252", new Uint8Array([0x43, 0x61, 0x66, 0xe9, 0x20, 0x80]), "Caf\u00e9 \u20ac", "Windows-1252"],
    ["UTF-16 little-endian", utf16("Date\tAmount", true), "Date\tAmount", "UTF-16"],
    ["UTF-16 big-endian", utf16("Date\tAmount", false), "Date\tAmount", "UTF-16"],
  ];
  for (const [name, input, text, encoding] of table) assert.deepEqual(decodeText(input), { text, encoding }, name);
});

test("the file decides the format: OFX and QFX by their markup, anything else as CSV", () => {
  const table = [
    ["bank_sgml.ofx", "ofx"],
    ["credit_card.ofx", "ofx"],
    ["savings.qfx", "ofx"],
    ["signed_amounts.csv", "csv"],
    ["decimal_comma_bom.csv", "csv"],
  ];
  for (const [name, format] of table) assert.equal(readStatementFile(fixtureBytes(name), Papa).format, format, name);
});

test("files that hold no statement are refused with a message for the user", () => {
  const table = [
    ["empty", new Uint8Array(0), /^The file is empty\.$/],
    ["blank lines", bytes(" \r\n\r\n"), /^The file is empty\.$/],
    ["an image", new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52]), /neither CSV nor OFX\/QFX: it is not text/],
    ["a letter", fixtureBytes("letter.txt"), /neither CSV nor OFX\/QFX/],
    ["OFX without a statement", bytes("OFXHEADER:100\n\n<OFX><SIGNONMSGSRSV1></SIGNONMSGSRSV1></OFX>"), /holds no bank or credit-card statement/],
    ["OFX without transactions", bytes("<OFX><STMTRS><BANKTRANLIST></BANKTRANLIST></STMTRS></OFX>"), /holds no transactions/],
    ["too large", new Uint8Array(MAX_FILE_BYTES + 1), /^This file is 5 MB; statements up to 5 MB can be imported\./],
    ["too many rows", bytes("Date,Amount\n" + "2024-01-01,-1\n".repeat(MAX_ROWS + 1)), /^This file holds 50,001 rows; up to 50,000 can be imported at once\./],
  ];
  for (const [name, input, message] of table) assert.throws(() => readStatementFile(input, Papa), { message }, name);
  assert.equal(sizeProblem(MAX_FILE_BYTES), null);
  assert.match(sizeProblem(50 * 1024 * 1024), /^This file is 50 MB; statements up to 5 MB/);
});

test("import keys: FITIDs where the bank gives them, else date, cents and description numbered within the file", () => {
  const rows = [
    { date: "2024-03-12", amount: 4.5, name: "COFFEE  bar", fitId: "F1" },
    { date: "2024-03-12", amount: 4.5, name: "coffee bar ", fitId: "F1" },
    { date: "2024-03-12", amount: 4.499999, name: "Coffee Bar", fitId: null },
    { date: "2024-03-13", amount: 4.5, name: "COFFEE BAR:9", fitId: null },
  ];
  assert.deepEqual(withImportKeys(rows, { useFitIds: true }).map((t) => t.importKey), [
    "fitid:1:F1",
    "fitid:2:F1",
    "row:1:2024-03-12:450:COFFEE BAR",
    "row:1:2024-03-13:450:COFFEE BAR:9",
  ]);
  assert.deepEqual(withImportKeys(rows).map((t) => t.importKey), [
    "row:1:2024-03-12:450:COFFEE BAR",
    "row:2:2024-03-12:450:COFFEE BAR",
    "row:3:2024-03-12:450:COFFEE BAR",
    "row:1:2024-03-13:450:COFFEE BAR:9",
  ]);
  assert.deepEqual(dateRange(rows), { count: 4, from: "2024-03-12", to: "2024-03-13" });
  assert.deepEqual(dateRange([]), { count: 0, from: null, to: null });
});
