// What makes an imported transaction the same one on a second import. OFX
// rows are known by the bank's id for them (FITID); CSV rows, which have no
// id, by date, amount and description, numbered within the file so that two
// identical purchases on one day stay two.

import { cents } from "./amounts.js";

/**
 * The transactions with an `importKey` each: "fitid:", the occurrence number
 * and the FITID when `useFitIds` and the row has one, else "row:", the
 * occurrence number, date, cents and description. The number counts equal
 * keys within the file (a bank may repeat a FITID); it stands before the
 * free text, so no text can make two keys equal.
 */
export function withImportKeys(transactions, { useFitIds = false } = {}) {
  const seen = new Map();
  return transactions.map((transaction) => {
    const [kind, identity] =
      useFitIds && transaction.fitId
        ? ["fitid", transaction.fitId]
        : ["row", `${transaction.date}:${cents(transaction.amount)}:${normalized(transaction.name)}`];
    const base = `${kind}:${identity}`;
    const occurrence = (seen.get(base) ?? 0) + 1;
    seen.set(base, occurrence);
    return { ...transaction, importKey: `${kind}:${occurrence}:${identity}` };
  });
}

/** { count, from, to }: how many transactions and their first and last date. */
export function dateRange(transactions) {
  let from = null;
  let to = null;
  for (const { date } of transactions) {
    if (from === null || date < from) from = date;
    if (to === null || date > to) to = date;
  }
  return { count: transactions.length, from, to };
}

// Internal

function normalized(text) {
  return String(text ?? "").trim().replace(/\s+/g, " ").toUpperCase();
}
