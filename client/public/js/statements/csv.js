// CSV statements: Papa Parse splits the text into cells (any delimiter and
// quoting); here the header row is found, the columns are guessed from their
// names and their contents, and each row is read with the user's mapping.

import { detectDateOrder, parseDate, readDateShape } from "./dates.js";
import { detectDecimalMark, parseAmount } from "./amounts.js";

// Preamble lines (account name, period) may stand above the header.
const SEARCH_ROWS = 50;

const NAMES = {
  date: /date|posted|booked|booking|datum|fecha/i,
  amount: /amount|betrag|montant|importe|value|sum/i,
  debit: /debit|withdrawal|paid out|money out|outflow|spent|charge/i,
  credit: /credit|deposit|paid in|money in|inflow|received|payment/i,
  description: [
    /description|verwendungszweck|buchungstext|libell/i,
    /details|narrative|particulars/i,
    /^name$|payee name|merchant/i,
    /transaction|payee|memo|reference|text/i,
  ],
  payee: /payee|merchant|counterparty|beneficiary|empf(ä|ae)nger|auftraggeber/i,
  memo: /memo|note|reference/i,
  balance: /balance|saldo|running/i,
};

/**
 * The rows of the text: { columns (names), rows: [{ line, cells }], delimiter }.
 * `line` is the row's line in the file. Rows above the header, and the header
 * itself, are left out. Throws a message for the user when no row holds both a
 * date and an amount.
 */
export function readCsvTable(text, papa = globalThis.Papa) {
  if (!papa) throw new Error("the CSV reader is not loaded");
  const parsed = papa.parse(text, { delimitersToGuess: [",", ";", "\t", "|"] });
  const records = [];
  let line = 1;
  for (const raw of parsed.data) {
    const cells = raw.map((cell) => String(cell ?? "").trim());
    if (cells.some((cell) => cell !== "")) records.push({ line, cells });
    line += 1 + raw.reduce((sum, cell) => sum + newlines(cell), 0);
  }
  if (records.length === 0) throw new Error("The file holds no rows.");

  const first = records.slice(0, SEARCH_ROWS).findIndex(({ cells }) => isDataRow(cells));
  if (first < 0) throw new Error(whyNoDataRow(records.slice(0, SEARCH_ROWS)));
  const header = first > 0 && isHeaderRow(records[first - 1].cells) ? records[first - 1] : null;
  const rows = records.slice(first);
  const width = Math.max(header?.cells.length ?? 0, ...rows.slice(0, SEARCH_ROWS).map(({ cells }) => cells.length));
  const columns = Array.from({ length: width }, (_, i) => header?.cells[i] || `Column ${i + 1}`);
  return { columns, rows, delimiter: parsed.meta.delimiter };
}

/**
 * A first mapping of the columns: indexes of the date, description, amount
 * (or debit and credit), payee, memo and balance columns (null where none fits), the
 * date order (null when the dates fit two orders, with `ambiguousDates` set),
 * the decimal mark and which sign is money out.
 */
export function guessMapping(table) {
  const profiles = table.columns.map((name, index) => profile(table, name, index));
  const taken = new Set();
  const pick = (test) => {
    const found = profiles.find((column) => !taken.has(column.index) && test(column));
    if (found) taken.add(found.index);
    return found?.index ?? null;
  };

  // A named column may hold some dates that cannot be read; those rows are shown as problems.
  const date = pick((c) => c.dates >= 0.3 && NAMES.date.test(c.name)) ?? pick((c) => c.dates === bestShare(profiles, "dates", 0.5));
  const numeric = (c) => c.amounts >= 0.5 && !NAMES.balance.test(c.name);
  const sparseNumeric = (c) => c.amounts + c.empty >= 0.95 && c.amounts > 0 && !NAMES.balance.test(c.name);
  let amount = pick((c) => numeric(c) && NAMES.amount.test(c.name));
  let debit = null;
  let credit = null;
  if (amount === null) {
    debit = pick((c) => sparseNumeric(c) && NAMES.debit.test(c.name));
    credit = debit === null ? null : pick((c) => sparseNumeric(c) && NAMES.credit.test(c.name));
    if (credit === null && debit !== null) {
      taken.delete(debit);
      debit = null;
    }
  }
  if (amount === null && debit === null) amount = pick((c) => numeric(c) && !c.dates);

  let description = null;
  for (const pattern of NAMES.description) {
    description ??= pick((c) => pattern.test(c.name) && c.texts > 0);
  }
  description ??= pick((c) => c.texts > 0.5 && c.averageLength === longestText(profiles, taken));
  const payee = pick((c) => NAMES.payee.test(c.name) && c.texts > 0);
  const memo = pick((c) => NAMES.memo.test(c.name) && c.texts > 0);
  const balance = pick((c) => NAMES.balance.test(c.name) && c.amounts >= 0.5);

  const dates = date === null ? { order: null, ambiguous: false } : detectDateOrder(valuesOf(table, date));
  const amountColumns = debit === null ? [amount] : [debit, credit];
  return {
    date,
    description,
    mode: debit === null ? "amount" : "debitCredit",
    amount,
    debit,
    credit,
    payee,
    memo,
    balance,
    dateOrder: dates.order,
    ambiguousDates: dates.ambiguous,
    decimalMark: detectDecimalMark(amountColumns.filter((i) => i !== null).flatMap((i) => valuesOf(table, i))),
    moneyOut: "negative",
  };
}

/**
 * Each row read with the mapping: transactions { line, date, amount
 * (positive is money out), name, merchantName, notes } and problems
 * { line, reason } for rows whose date or amount cannot be read.
 */
export function csvTransactions(table, mapping) {
  const transactions = [];
  const problems = [];
  const cell = (cells, index) => (index === null || index === undefined ? "" : (cells[index] ?? ""));
  // A statement repeats each date on many rows; each is read once.
  const dates = new Map();
  const dateOf = (text) => {
    if (!dates.has(text)) dates.set(text, parseDate(text, mapping.dateOrder));
    return dates.get(text);
  };
  for (const { line, cells } of table.rows) {
    const rawDate = cell(cells, mapping.date);
    const date = dateOf(rawDate);
    if (!date) {
      problems.push({ line, reason: rawDate ? `the date "${rawDate}" cannot be read` : "it has no date" });
      continue;
    }
    const amount = rowAmount(cells, mapping, cell);
    if (amount.reason) {
      problems.push({ line, reason: amount.reason });
      continue;
    }
    const description = cell(cells, mapping.description);
    const payee = cell(cells, mapping.payee);
    const memo = cell(cells, mapping.memo);
    transactions.push({
      line,
      date,
      amount: amount.value,
      name: description || payee || memo || null,
      merchantName: payee && payee !== description ? payee : null,
      notes: memo && memo !== description ? memo : null,
    });
  }
  return { transactions, problems };
}

// Internal

function rowAmount(cells, mapping, cell) {
  if (mapping.mode === "debitCredit") {
    const rawDebit = cell(cells, mapping.debit);
    const rawCredit = cell(cells, mapping.credit);
    if (!rawDebit && !rawCredit) return { reason: "it has no amount" };
    const debit = rawDebit ? parseAmount(rawDebit, mapping.decimalMark) : 0;
    if (debit === null) return { reason: `the debit "${rawDebit}" cannot be read` };
    const credit = rawCredit ? parseAmount(rawCredit, mapping.decimalMark) : 0;
    if (credit === null) return { reason: `the credit "${rawCredit}" cannot be read` };
    return { value: round(Math.abs(debit) - Math.abs(credit)) };
  }
  const raw = cell(cells, mapping.amount);
  if (!raw) return { reason: "it has no amount" };
  const value = parseAmount(raw, mapping.decimalMark);
  if (value === null) return { reason: `the amount "${raw}" cannot be read` };
  // Stored amounts are positive for money out.
  const stored = mapping.moneyOut === "positive" ? value : -value;
  return { value: stored === 0 ? 0 : stored };
}

function round(value) {
  const rounded = Math.round(value * 100) / 100;
  return rounded === 0 ? 0 : rounded;
}

function isDataRow(cells) {
  const dateAt = cells.findIndex((cell) => readDateShape(cell) !== null);
  if (dateAt < 0) return false;
  return cells.some((cell, i) => i !== dateAt && (parseAmount(cell, ".") !== null || parseAmount(cell, ",") !== null));
}

const NEEDS = "A statement needs a date, a description and an amount on each row.";

function whyNoDataRow(records) {
  if (records.every(({ cells }) => cells.filter((cell) => cell !== "").length < 2)) {
    return "This file is neither CSV nor OFX/QFX: its lines are not split into columns.";
  }
  if (!records.some(({ cells }) => cells.some((cell) => readDateShape(cell) !== null))) {
    return `This CSV file has no column of dates. ${NEEDS}`;
  }
  return `This CSV file has no column of amounts beside its dates. ${NEEDS}`;
}

function isHeaderRow(cells) {
  const named = cells.filter((cell) => cell !== "");
  return named.length >= 2 && named.every((cell) => readDateShape(cell) === null && parseAmount(cell, ".") === null);
}

function valuesOf(table, index) {
  return table.rows.map(({ cells }) => cells[index] ?? "").filter((value) => value !== "");
}

// Shares of a column's rows that read as dates, as amounts, as other text, and are empty.
function profile(table, name, index) {
  const values = table.rows.slice(0, 500).map(({ cells }) => cells[index] ?? "");
  const filled = values.filter((value) => value !== "");
  const mark = detectDecimalMark(filled);
  const dates = filled.filter((value) => readDateShape(value) !== null).length;
  const amounts = filled.filter((value) => parseAmount(value, mark) !== null).length;
  const texts = filled.length - Math.max(dates, amounts);
  const share = (count) => (values.length === 0 ? 0 : count / values.length);
  return {
    name,
    index,
    dates: share(dates),
    amounts: share(amounts),
    texts: share(texts),
    empty: share(values.length - filled.length),
    averageLength: filled.length === 0 ? 0 : filled.reduce((sum, value) => sum + value.length, 0) / filled.length,
  };
}

// The highest share of a kind among the columns, when it reaches `least`.
function bestShare(profiles, kind, least) {
  const best = Math.max(0, ...profiles.map((c) => c[kind]));
  return best >= least ? best : -1;
}

function longestText(profiles, taken) {
  return Math.max(0, ...profiles.filter((c) => !taken.has(c.index) && c.texts > 0.5).map((c) => c.averageLength));
}

function newlines(cell) {
  const text = String(cell);
  if (!text.includes("\n") && !text.includes("\r")) return 0;
  return (text.match(/\r\n|\r|\n/g) ?? []).length;
}
