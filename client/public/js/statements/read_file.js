// A statement file as the user picked it: its bytes decoded to text in the
// encoding bank exports use, then read as OFX/QFX or as CSV.

import { looksLikeOfx, readOfxStatements } from "./ofx.js";
import { readCsvTable } from "./csv.js";

// Years of a bank's statements fit in a few hundred kilobytes and a few
// thousand rows. Larger files are refused, the size before the file is read,
// so the page is never busy with one for long, and an import is one message.
export const MAX_FILE_BYTES = 5 * 1024 * 1024;
export const MAX_ROWS = 50000;

/** The size limit's message for a file of `size` bytes, or null when it fits. */
export function sizeProblem(size) {
  if (size <= MAX_FILE_BYTES) return null;
  const mb = (bytes) => (bytes / (1024 * 1024)).toFixed(1).replace(/\.0$/, "");
  return `This file is ${mb(size)} MB; statements up to ${mb(MAX_FILE_BYTES)} MB can be imported. Export a shorter period from your bank.`;
}

/**
 * { text, encoding }: UTF-8 or UTF-16 when a byte-order mark says so, UTF-8
 * when the bytes are valid UTF-8, else Windows-1252 (which also reads Latin-1).
 */
export function decodeText(bytes) {
  const at = (i) => bytes[i];
  if (at(0) === 0xef && at(1) === 0xbb && at(2) === 0xbf) return decode("utf-8", bytes.subarray(3), "UTF-8");
  if (at(0) === 0xff && at(1) === 0xfe) return decode("utf-16le", bytes.subarray(2), "UTF-16");
  if (at(0) === 0xfe && at(1) === 0xff) return decode("utf-16be", bytes.subarray(2), "UTF-16");
  try {
    return { text: new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes), encoding: "UTF-8" };
  } catch {
    return { text: decodeWindows1252(bytes), encoding: "Windows-1252" };
  }
}

/**
 * What the file holds: { format: "ofx", encoding, statements } or
 * { format: "csv", encoding, table }. Throws an error whose message is
 * meant for the user when the file is empty, too large, or no statement.
 */
export function readStatementFile(bytes, papa = globalThis.Papa) {
  const tooLarge = sizeProblem(bytes.length);
  if (tooLarge) throw new Error(tooLarge);
  const { text, encoding } = decodeText(bytes);
  if (text.trim() === "") throw new Error("The file is empty.");
  if (!looksLikeText(text)) {
    throw new Error("This file is neither CSV nor OFX/QFX: it is not text. Export the statement from your bank as CSV, OFX or QFX.");
  }
  if (looksLikeOfx(text)) {
    const statements = readOfxStatements(text) ?? [];
    if (statements.length === 0) throw new Error("This OFX file holds no bank or credit-card statement.");
    if (statements.every((s) => s.transactions.length === 0 && s.problems.length === 0)) {
      throw new Error("The statement in this file holds no transactions.");
    }
    const rows = statements.reduce((sum, s) => sum + s.transactions.length + s.problems.length, 0);
    checkRowCount(rows);
    return { format: "ofx", encoding, statements };
  }
  const table = readCsvTable(text, papa);
  checkRowCount(table.rows.length);
  return { format: "csv", encoding, table };
}

// Internal

function checkRowCount(rows) {
  if (rows <= MAX_ROWS) return;
  const count = (n) => n.toLocaleString("en-US");
  throw new Error(
    `This file holds ${count(rows)} rows; up to ${count(MAX_ROWS)} can be imported at once. ` +
      "Export a shorter period from your bank.",
  );
}

function decode(label, bytes, encoding) {
  return { text: new TextDecoder(label, { ignoreBOM: true }).decode(bytes), encoding };
}

// Windows-1252 is Latin-1 but for 0x80–0x9F, which hold typographic marks
// such as the euro sign. Decoded here, because not every TextDecoder has it.
const WINDOWS_1252_HIGH =
  "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
  "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";

function decodeWindows1252(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    const chunk = Array.from(bytes.subarray(i, i + 0x8000), (byte) =>
      byte >= 0x80 && byte < 0xa0 ? WINDOWS_1252_HIGH[byte - 0x80] : String.fromCharCode(byte),
    );
    text += chunk.join("");
  }
  return text;
}

// Control characters other than tab and line breaks mark a binary file.
function looksLikeText(text) {
  const sample = text.slice(0, 65536);
  const controls = sample.match(/[\u0000-\u0008\u000e-\u001f\u007f]/g)?.length ?? 0;
  return !sample.includes("\u0000") && controls <= sample.length / 200;
}
