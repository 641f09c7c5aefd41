// The figures of a reconciliation, in whole cents: a statement balance is
// matched to the cent, so no float sum may stand between it and the rows.
//
// Everything is in the account's own sense, as the accounts page shows it and
// a statement prints it: the money held, or for a card or loan the amount
// owed. A transaction's positive amount is money out, which lowers what is
// held and raises what is owed.

import { isDebt, shownBalance } from "./account_figures.js";

/** A dollar amount as whole cents (0 when it is no number). */
export function toCents(amount) {
  const n = Number(amount);
  return Number.isFinite(n) ? Math.round(n * 100) : 0;
}

/** What a row of `amount` does to the account's shown balance, in cents. */
export function shownChange(amount, owed) {
  const cents = toCents(amount);
  return owed ? cents : -cents;
}

/**
 * The balance a reconciliation starts from, in cents: the last reconciled
 * balance; before a first one, the account's balance less every live row not
 * yet reconciled (`unreconciledTotal`, the sum of their amounts), which is
 * the balance before the oldest of them. An account that holds its whole
 * history starts from 0.
 */
export function startingBalance(account, unreconciledTotal) {
  if (account.reconciled_balance !== null && account.reconciled_balance !== undefined) return toCents(account.reconciled_balance);
  const { amount, owed } = shownBalance(account);
  return toCents(amount) - shownChange(unreconciledTotal, owed);
}

/**
 * { cleared, difference } in cents: the starting balance moved by the
 * ticked rows (`rows` with `amount` and `cleared`), and the statement's
 * balance less that (null while no statement balance is given).
 */
export function reconcileFigures({ start, rows, statement, owed }) {
  let cleared = start;
  for (const row of rows) if (row.cleared) cleared += shownChange(row.amount, owed);
  return { cleared, difference: statement === null ? null : statement - cleared };
}

/** The amount of the transaction that books a difference of `difference` cents (money out positive). */
export function adjustmentAmount(difference, owed) {
  const amount = (owed ? difference : -difference) / 100;
  return amount === 0 ? 0 : amount;
}

/** A typed amount ("1,234.50", "-12") as cents, or null when it is no amount. */
export function parseAmount(text) {
  const cleaned = String(text ?? "").replace(/[$,\s]/g, "");
  if (!/^-?(\d+(\.\d*)?|\.\d+)$/.test(cleaned)) return null;
  return Math.round(Number(cleaned) * 100);
}

export { isDebt };
