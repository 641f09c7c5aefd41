// The statement a reconciliation is being checked against, kept in the tab's
// session storage per account while the user works, so leaving the view (or
// an undo drawing it again) keeps what was typed. The ticks themselves are
// kept on the rows.

import { localToday } from "../schedules/recurrence.js";
import { parseAmount } from "./reconcile_figures.js";

const key = (accountId) => `tallyfern.reconcile.${Number(accountId)}`;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** { date, balance (as typed), balanceCents (null when it is no amount) }; today and nothing typed by default. */
export function readStatement(accountId, today = localToday()) {
  let kept = {};
  try {
    kept = JSON.parse(globalThis.sessionStorage?.getItem(key(accountId)) ?? "{}") ?? {};
  } catch {
    kept = {};
  }
  const date = typeof kept.date === "string" && DATE.test(kept.date) ? kept.date : today;
  const balance = typeof kept.balance === "string" ? kept.balance : "";
  return { date, balance, balanceCents: parseAmount(balance) };
}

export function keepStatement(accountId, { date, balance }) {
  globalThis.sessionStorage?.setItem(key(accountId), JSON.stringify({ date, balance }));
}

export function forgetStatement(accountId) {
  globalThis.sessionStorage?.removeItem(key(accountId));
}

// A line about the finish just made, for the view drawn after it.
let finished = null;

export function noticeAfterFinish(text) {
  finished = text;
}

export function takeFinishNotice() {
  const text = finished;
  finished = null;
  return text;
}
