// The balance a statement file gives for its account, and the day it stands
// at: an OFX ledger balance, or the balance column of a CSV file.

import { parseDate } from "./dates.js";
import { parseAmount } from "./amounts.js";

/**
 * { current, available, date } as the account stores them, or null when the
 * file gives no balance. For a debt (`debt` true) `current` is the amount
 * owed. `available` is what the file calls available (an OFX AVAILBAL, for a
 * card the credit left), else null.
 */
export function statementBalance(read, { statementIndex = 0, mapping = null } = {}, debt = false) {
  const found = read.format === "ofx" ? ofxBalance(read, statementIndex) : csvBalance(read.table, mapping);
  if (!found) return null;
  // Statements are written from the holder's side, where money owed is below
  // zero; a CSV file that writes charges as positive numbers writes what is
  // owed the same way.
  const owedAsWritten = read.format === "csv" && mapping.moneyOut === "positive";
  const current = debt && !owedAsWritten ? -found.amount : found.amount;
  return { current: current === 0 ? 0 : current, available: found.available ?? null, date: found.date };
}

// Internal

// A ledger balance without its DTASOF stands, at the latest, at the last day
// of the statement's rows.
function ofxBalance(read, statementIndex) {
  const statement = read.statements[statementIndex] ?? read.statements[0];
  if (statement.ledgerBalance === null) return null;
  const latest = statement.transactions.reduce((last, t) => (last === null || t.date > last ? t.date : last), null);
  const date = statement.balanceDate ?? latest;
  if (!date) return null;
  return { amount: statement.ledgerBalance, available: statement.availableBalance, date };
}

// The balance on the row with the latest date. Rows of one day run in the
// file's order, which is newest first in many exports: the day's balance is
// then on its first row, else on its last.
function csvBalance(table, mapping) {
  if (mapping?.balance === null || mapping?.balance === undefined || !mapping.dateOrder) return null;
  const rows = [];
  for (const { cells } of table.rows) {
    const date = parseDate(cells[mapping.date] ?? "", mapping.dateOrder);
    const amount = parseAmount(cells[mapping.balance] ?? "", mapping.decimalMark);
    if (date && amount !== null) rows.push({ date, amount });
  }
  if (rows.length === 0) return null;
  const newestFirst = rows[0].date > rows[rows.length - 1].date;
  let best = rows[0];
  for (const row of rows) {
    if (row.date > best.date || (row.date === best.date && !newestFirst)) best = row;
  }
  return best;
}
