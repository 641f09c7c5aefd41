// The reconcile view of one account: the statement's ending balance and date,
// the rows up to that date with a tick each, and the figures that must agree.

import {
  card,
  cardWithHeader,
  escape,
  formatCurrency,
  formatDate,
  formField,
  formInput,
  pageHeader,
  statGrid,
  statLabel,
  statValue,
} from "../../../../slabkit/slabkit.js";
import { reconcileFigures, shownChange } from "../../reconcile_figures.js";

/**
 * `account` as `Account.withBalance` reads it; `owed` for a card or loan;
 * `start` the starting balance in cents (see startingBalance); `rows` the
 * rows not yet reconciled up to the statement's date; `statement` the typed
 * { date, balance (text) } and its `balanceCents` (or null); `notice` a line
 * about the last finish, or null.
 */
export function reconcileView({ account, owed, start, rows, statement, notice = null }) {
  const name = account.name ?? "";
  const back = `<a href="/accounts" data-navigate="/accounts" class="btn-secondary">← Accounts</a>`;
  const figures = reconcileFigures({ start, rows, statement: statement.balanceCents, owed });
  const values =
    `data-reconcile-account-id-value="${escape(account.id)}" data-reconcile-start-value="${escape(start)}" ` +
    `data-reconcile-owed-value="${owed ? "true" : "false"}" data-reconcile-name-value="${escape(name)}"`;
  return (
    `<div id="reconcile-page" data-controller="reconcile" ${values}>` +
    pageHeader(`Reconcile ${escape(name)}`, back) +
    `<p id="reconcile-notice" role="status" class="mb-3 text-sm font-semibold text-gray-800">${notice ? escape(notice) : ""}</p>` +
    statementForm(statement, owed) +
    figureTiles(figures, statement.balanceCents, owed) +
    startNote(account, start, owed) +
    actions(figures) +
    rowList(rows, statement.date, owed) +
    `</div>`
  );
}

/** "$1,234.56", or "$1,234.56 owed" for a card or loan; `cents` whole cents. */
export function shownAmount(cents, owed) {
  return `${formatCurrency(cents / 100)}${owed ? " owed" : ""}`;
}

// Internal

function statementForm(statement, owed) {
  const date = formField(
    "Statement date",
    formInput(`type="date" id="reconcile-date" name="statement_date" value="${escape(statement.date)}" required data-action="change->reconcile#changeDate"`),
  );
  const balance = formField(
    owed ? "Statement balance owed" : "Statement ending balance",
    formInput(
      `type="text" inputmode="decimal" id="reconcile-balance" name="statement_balance" value="${escape(statement.balance)}" ` +
        `placeholder="0.00" autocomplete="off" data-reconcile-target="balance" data-action="input->reconcile#typeBalance"`,
    ),
  );
  return card(
    `<form id="reconcile-form" class="grid grid-cols-1 gap-x-4 sm:grid-cols-2" data-action="submit->reconcile#keep">${date}${balance}</form>`,
  );
}

function figureTiles({ cleared, difference }, statementCents, owed) {
  const tile = (label, id, text, classes = "") => ({
    html: statLabel(label) + statValue(`<span id="${id}" class="tabular-nums">${text}</span>`, classes),
  });
  return (
    `<div class="mt-4" aria-live="polite">` +
    statGrid(
      [
        tile("Cleared balance", "reconcile-cleared", escape(shownAmount(cleared, owed))),
        tile("Statement balance", "reconcile-statement", statementCents === null ? "—" : escape(shownAmount(statementCents, owed))),
        tile("Difference", "reconcile-difference", difference === null ? "—" : escape(formatCurrency(difference / 100))),
      ],
      { cols: 3 },
    ) +
    `</div>`
  );
}

function startNote(account, start, owed) {
  const text =
    account.reconciled_balance !== null && account.reconciled_balance !== undefined
      ? `Starts from the last reconciled balance, ${shownAmount(start, owed)} on ${formatDate(account.reconciled_date)}.`
      : `First reconciliation: starts from ${shownAmount(start, owed)}, the balance before the oldest transaction not yet reconciled.`;
  return `<p class="mb-3 text-xs text-gray-600" data-reconcile-start>${escape(text)}</p>`;
}

function actions({ difference }) {
  const even = difference === 0;
  const adjust = difference !== null && difference !== 0;
  return (
    `<div class="mb-4 flex flex-wrap items-center gap-2">` +
    `<button type="button" id="reconcile-finish" class="btn-primary" data-action="reconcile#finish"${even ? "" : " disabled"}>Finish</button>` +
    `<button type="button" id="reconcile-adjust" class="btn-secondary${adjust ? "" : " hidden"}" data-action="reconcile#adjust"${adjust ? "" : " hidden"}>` +
    `${adjust ? escape(adjustLabel(difference)) : ""}</button>` +
    `<span id="reconcile-hint" class="text-sm text-gray-600">${escape(hint(difference))}</span>` +
    `<span id="reconcile-error" role="alert" class="text-sm font-semibold text-red-700"></span>` +
    `</div>`
  );
}

/** The adjustment button's words for a difference of `difference` cents. */
export function adjustLabel(difference) {
  return `Book adjustment of ${formatCurrency(difference / 100)} and finish`;
}

/** What the user still has to do, for a difference in cents (null: no statement balance yet). */
export function hint(difference) {
  if (difference === null) return "Enter the statement's ending balance.";
  if (difference === 0) return "The cleared balance matches the statement.";
  return "Tick the transactions on the statement until the difference is zero.";
}

function rowList(rows, date, owed) {
  const title = `Transactions up to ${formatDate(date)}`;
  const body = rows.length
    ? `<ul id="reconcile-rows" class="sk-divided">${rows.map((row) => rowItem(row, owed)).join("")}</ul>`
    : `<p id="reconcile-rows-empty" class="py-6 text-center text-gray-500">No transactions left to reconcile up to this date.</p>`;
  return cardWithHeader(title, body);
}

function rowItem(row, owed) {
  const title = row.merchant_name || row.name || "";
  const shown = -Number(row.amount);
  const amount = shown >= 0 ? `+${formatCurrency(shown)}` : formatCurrency(shown);
  const tone = shown >= 0 ? "text-green-700" : "text-red-600";
  const id = `reconcile-row-${escape(row.id)}`;
  return (
    `<li class="flex items-center gap-3 py-2">` +
    `<input type="checkbox" id="${id}" class="h-4 w-4 flex-none" data-reconcile-row="${escape(row.id)}" ` +
    `data-change="${escape(shownChange(row.amount, owed))}"${row.cleared ? " checked" : ""} data-action="change->reconcile#tick">` +
    `<label for="${id}" class="flex min-w-0 flex-1 items-baseline justify-between gap-3">` +
    `<span class="min-w-0"><span class="block truncate font-semibold">${escape(title)}</span>` +
    `<span class="text-xs text-gray-500">${formatDate(row.date)}${row.pending ? " · Pending" : ""}</span></span>` +
    `<span class="shrink-0 font-semibold tabular-nums ${tone}">${amount}</span></label>` +
    `</li>`
  );
}
