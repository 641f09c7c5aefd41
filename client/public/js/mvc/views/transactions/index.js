// The transaction list, the unassigned queue and their rows.

import {
  escape,
  formatCurrency,
  formatDate,
  pageHeader,
  card,
  formField,
  formInput,
  formSelect,
  badgeLink,
  scrollSentinel,
} from "../../../../slabkit/slabkit.js";

import { categoryLabel, splitLabel } from "./_category_label.js";
import { missingMonthNotice } from "../shared/_month_categories.js";

export { newTransaction } from "./new_transaction.js";
export { editDateModal } from "./edit_date_modal.js";
import { bankNote } from "./edit_transaction_modal.js";
import { awaitingApproval } from "../schedules/_awaiting.js";

/**
 * The list page. `filters` holds the query's month, q and unassigned as text
 * and the account filter as `accountId` (a number or null); `syncItems` are
 * the connections that bank sync can reach; `emptyMonths` are the choices
 * (as monthCategoryChoices gives them) of the rows' months that have no
 * categories.
 */
export function index({ transactions, categories, months, emptyMonths, accounts, syncItems, unassignedCount, filters, paginator, notice = null, awaiting = [] }) {
  const actions = [
    syncItems.length > 0 ? syncBlock(syncItems) : "",
    unassignedCount > 0 ? badgeLink(`${escape(unassignedCount)} unassigned`, "/transactions/unassigned") : "",
    `<a href="/imports/new" data-navigate="/imports/new" class="btn-secondary">Import</a>`,
    `<a href="/rules" data-navigate="/rules" class="btn-secondary">Rules</a>`,
    `<a href="/scheduled" data-navigate="/scheduled" class="btn-secondary">Scheduled</a>`,
    `<a href="/transactions/new" data-navigate="/transactions/new" class="btn-primary">+ Add Transaction</a>`,
  ].join("");
  return (
    pageHeader("Transactions", actions) +
    filterForm(filters, accounts) +
    (filters.unassigned === "1" && filters.deleted !== "1" ? awaitingApproval(awaiting) : "") +
    countLine(paginator, notice) +
    (filters.deleted === "1"
      ? listCard(transactions, categories, months, emptyMonths, paginator, "No deleted transactions.", false)
      : listCard(transactions, categories, months, emptyMonths, paginator, "No transactions found."))
  );
}

/** The unassigned queue: the same rows, no filters and no Sync; scheduled dates waiting for approval first. */
export function unassigned({ transactions, categories, months, emptyMonths, paginator, notice = null, awaiting = [] }) {
  const back = `<a href="/transactions" data-navigate="/transactions" class="btn-secondary">← All Transactions</a>`;
  return (
    pageHeader("Unassigned Transactions", back) +
    awaitingApproval(awaiting) +
    countLine(paginator, notice) +
    listCard(transactions, categories, months, emptyMonths, paginator, "No unassigned transactions.")
  );
}

/** The month whose categories a row offers: the first seven characters of its date. */
export function choiceMonth(transaction) {
  return String(transaction.date ?? "").slice(0, 7);
}

/**
 * The category options of each month, one inert template per month, from
 * which a row's select is built when the row is first used (see
 * categoryArea). A row itself carries only its current choice, so a long
 * list stays light.
 */
export function categoryChoices(categories, months) {
  return months
    .map((month) => {
      const options = categories
        .filter((category) => String(category.budget_month ?? "").startsWith(month))
        .map((category) => `<option value="${escape(category.id)}">${escape(category.name)}</option>`)
        .join("");
      return `<template data-category-choices="${escape(month)}">${UNASSIGNED_OPTION}${options}</template>`;
    })
    .join("");
}

/**
 * What to do about each month without categories (`emptyMonths` as
 * monthCategoryChoices gives them), one inert template per month: a row of
 * such a month carries only a button that shows its month's notice.
 */
export function monthNotices(emptyMonths) {
  return emptyMonths
    .map((choices) => {
      const create = `data-create-month="${escape(choices.month)}"`;
      return `<template data-month-notice="${escape(choices.month)}">${missingMonthNotice(choices, create)}</template>`;
    })
    .join("");
}

/**
 * One row: what it is, when and from where, its category decision and its
 * amount. Only categories of the transaction's own month are offered (see
 * categoryChoices).
 * `categoriesById` maps the ids of the categories read so far to them;
 * `emptyMonths` holds the month keys of months without categories.
 */
export function transactionCard(transaction, categoriesById, emptyMonths = NO_MONTHS) {
  const t = transaction;
  const looks = [
    t.pending ? "opacity-60" : "",
    t.is_income ? "bg-yellow-50" : "",
    t.untracked ? "bg-gray-100 opacity-60" : "",
  ].join(" ");
  // Each element of a row costs style, layout and paint on every page a long
  // list takes in, so the amount and the category control are grid and flex
  // items themselves, with no wrappers and no blank text between them.
  return (
    `<div class="tx-row grid grid-cols-[minmax(0,1fr)_auto] items-center gap-x-4 gap-y-2 px-3 py-3 hover:bg-stone-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-stone-500 md:grid-cols-[minmax(0,1fr)_auto_8rem] ${looks}" ` +
    `data-transaction-id="${escape(t.id)}" tabindex="0" role="group" aria-label="${escape(titleOf(t))}">` +
    `<div class="flex min-w-0 items-start gap-3 md:col-start-1 md:row-start-1">${t.deleted_at ? "" : selectBox(t)}<div class="min-w-0">` +
    `<div class="truncate font-semibold" title="${escape(titleOf(t))}">${escape(titleOf(t))}</div>` +
    `<div class="mt-0.5 flex flex-wrap items-center gap-x-1 text-xs text-gray-500">${detailLine(t)}</div>` +
    splitFlagMarker(t) +
    pairOffer(t) +
    `</div></div>` +
    amountCell(t) +
    `<div class="col-span-2 flex flex-wrap items-center gap-2 md:col-span-1 md:col-start-2 md:row-start-1 md:justify-end tx-assign">${
      t.deleted_at ? restoreButton(t) : categoryArea(t, categoriesById, emptyMonths) + editButton(t)
    }</div>` +
    `</div>`
  );
}

/**
 * "+$12.00" in green for money in (and zero), "-$12.00" in red for money out;
 * `classes` are added to the element.
 */
export function signedAmount(amount, classes = "") {
  const shown = -Number(amount);
  const [text, color] = shown >= 0 ? [`+${formatCurrency(shown)}`, "text-green-700"] : [formatCurrency(shown), "text-red-600"];
  return `<span class="tx-amount font-semibold ${color}${classes ? ` ${classes}` : ""}">${text}</span>`;
}

// Rows carry no controller attributes of their own: the element around them
// takes their events as they come up. A row control known to the controllers
// would keep its whole row alive in memory long after a long list let it go.
const MOVE_DATE_ACTIONS = "click->transaction-edit-date#open";

/** The element around a list of rows, whose "transaction-edit-date" controller serves their move-date controls. */
export const MOVE_DATE_CONTROLLER = `data-controller="transaction-edit-date" data-action="${MOVE_DATE_ACTIONS}"`;

/** The move-date control of a row, inside an element with MOVE_DATE_CONTROLLER. */
export function moveDateButton(t) {
  return (
    `<button type="button" title="Move date" aria-label="Move date" class="rounded px-1 text-gray-500 hover:bg-yellow-200 hover:text-black" ` +
    `data-move-date="${escape(t.id)}" data-date="${escape(t.date)}" data-original-date="${escape(t.original_date ?? "")}">✎</button>`
  );
}

export function movedMarker(t) {
  return t.original_date ? ` <span class="tx-moved text-gray-400">(moved)</span>` : "";
}

// Internal

// A list of one account shows the balance after each row under its amount.
function amountCell(t) {
  const place = "text-right md:col-start-3 md:row-start-1";
  if (t.running_balance === undefined) return signedAmount(t.amount, place);
  const owed = t.running_balance_owed ? " owed" : "";
  return (
    `<div class="${place}">${signedAmount(t.amount, "block")}` +
    `<span class="tx-running-balance block text-xs tabular-nums text-gray-500" title="Balance after this transaction">` +
    `${formatCurrency(t.running_balance)}${owed}</span></div>`
  );
}

function titleOf(t) {
  return t.merchant_name ? t.merchant_name : t.name;
}

function detailLine(t) {
  const pending = (t.pending ? ` · <em>Pending</em>` : "") + (t.reconciled_at ? ` · <span class="tx-reconciled">✓ Reconciled</span>` : "");
  const bank = bankNote(t);
  const move = t.deleted_at ? "" : moveDateButton(t);
  return `${move}<span class="min-w-0 [overflow-wrap:anywhere]">${formatDate(t.date)}${movedMarker(t)} · ${escape(t.account_name ?? "")}${pending}${bank ? ` · ${bank}` : ""}</span>`;
}

// Another computer's changes left the parts of this row's split apart from
// its amount; saving the split again mends it.
function splitFlagMarker(t) {
  if (!t.split_flagged || t.deleted_at) return "";
  const split = `/transactions/${escape(t.id)}/splits/new`;
  return (
    `<a href="${split}" data-navigate="${split}" data-split-flag class="mt-1 inline-flex items-center gap-1 rounded bg-red-50 px-1.5 py-0.5 text-xs font-semibold text-red-700 hover:underline">` +
    `<span aria-hidden="true">⚠</span>Split parts don't add up</a>`
  );
}

// The row's place in a selection; the month and the split mark say what a
// category chosen for many rows becomes for this one.
function selectBox(t) {
  return (
    `<input type="checkbox" class="tx-select mt-1 h-4 w-4 flex-none" aria-label="Select ${escape(titleOf(t))}" ` +
    `data-select-transaction="${escape(t.id)}" data-month="${escape(choiceMonth(t))}"${t.split_count > 0 ? " data-split" : ""}>`
  );
}

function editButton(t) {
  return `<button type="button" class="btn-small" data-edit-transaction="${escape(t.id)}" aria-label="Edit ${escape(titleOf(t))}">Edit</button>`;
}

function restoreButton(t) {
  return `<button type="button" class="btn-small" data-restore-transaction="${escape(t.id)}" aria-label="Restore ${escape(titleOf(t))}">Restore</button>`;
}

// The list of rows with category controls serves their move-date and their
// category decisions, each with one controller for all its rows.
// A focus does not bubble, so the list catches its rows' on the way down.
const ROW_CONTROLLERS =
  `data-controller="transaction-edit-date transaction-assign transaction-edit" data-transaction-select-target="list" data-action="${MOVE_DATE_ACTIONS} ` +
  `focus->transaction-assign#openChoice:capture pointerover->transaction-assign#openChoice ` +
  `change->transaction-assign#assign click->transaction-assign#press ` +
  `click->transaction-edit#open click->transaction-edit#restore keydown->transaction-edit#openByKey"`;

const UNASSIGNED_LABEL = "— Unassigned —";
const UNASSIGNED_OPTION = `<option value="">${UNASSIGNED_LABEL}</option>`;
const NO_MONTHS = new Set();
// A row's category control, in every form it takes; rows still waiting for a
// decision stand out while scanning the list.
const CHOICE = "input sk-choice min-w-0 flex-1 text-left sm:mr-auto sm:w-56 sm:flex-none md:mr-0";
const WAITING_LOOK = " border-yellow-400 bg-yellow-50";
const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function categoryArea(t, categoriesById, emptyMonths) {
  if (t.untracked) {
    return `<span class="text-sm font-semibold text-gray-600">↔ Transfer</span>` + actionButton("Unmark", "unmarkTransfer");
  }
  if (t.is_income) {
    return `<span class="text-sm font-semibold text-yellow-800">Income</span>` + actionButton("Unmark", "unmarkIncome");
  }
  const split = `/transactions/${escape(t.id)}/splits/new`;
  const marks = actionButton("+ Income", "markIncome") + actionButton("↔ Transfer", "markTransfer");
  const month = choiceMonth(t);
  // A split row is decided: it names its parts and leads to them; choosing
  // one category instead replaces the parts, after asking.
  if (t.split_count > 0) {
    const label = escape(splitLabel(t.split_count));
    return (
      `<button type="button" class="${CHOICE}" aria-label="Category: ${label}" data-category-choice data-month="${escape(month)}" data-category-id="" ` +
      `data-split-count="${escape(t.split_count)}">${label}</button>` +
      marks +
      `<a href="${split}" data-navigate="${split}" class="btn-small">Edit split</a>`
    );
  }
  const own = categoriesById.get(t.budget_category_id);
  const chosen = own && String(own.budget_month ?? "").startsWith(month) ? own : null;
  // A category of another month is named with its month; the select then
  // offers it beside this month's, so the row can be moved to its own month.
  const foreign = !chosen && t.budget_category_id !== null ? categoryLabel(t) : null;
  // A month without categories has nothing to choose: the row says so and
  // leads to its month's notice (see monthNotices), which offers to create it.
  if (!foreign && emptyMonths.has(month)) return noBudgetButton(month) + marks;
  const name = chosen ? chosen.name : (foreign ?? UNASSIGNED_LABEL);
  const waiting = t.budget_category_id === null ? WAITING_LOOK : "";
  // A select is the heaviest control of a row to draw, so the row shows its
  // current choice on a button that looks the same; the list's controller
  // puts the real select in its place as soon as the pointer comes over the
  // row or the button takes the focus.
  const current = chosen || foreign ? escape(t.budget_category_id) : "";
  const foreignAttribute = foreign ? ` data-foreign-label="${escape(foreign)}"` : "";
  const choice =
    `<button type="button" class="${CHOICE}${waiting}" ` +
    `aria-label="Category: ${escape(name)}" title="${escape(name)}" data-category-choice data-month="${escape(month)}" ` +
    `data-category-id="${current}"${foreignAttribute}>${escape(name)}</button>`;
  return choice + marks + `<a href="${split}" data-navigate="${split}" class="btn-small">Split</a>`;
}

// A row that looks like one side of a transfer between two of the user's
// accounts offers to mark both sides at once.
function pairOffer(t) {
  if (!t.pair_id || t.deleted_at || t.untracked || t.is_income) return "";
  return (
    `<div class="tx-pair mt-1 flex flex-wrap items-center gap-x-1 text-xs text-gray-700">` +
    `<span>Transfer pair with ${escape(t.pair_account_name ?? "")}</span> · ` +
    `<button type="button" class="underline hover:text-black" data-row-action="markTransferPair" data-pair-id="${escape(t.pair_id)}">Mark both as transfer</button>` +
    `</div>`
  );
}

function noBudgetButton(month) {
  const label = `No ${SHORT_MONTHS[Number(month.slice(5, 7)) - 1] ?? ""} ${month.slice(0, 4)} budget`;
  return (
    `<button type="button" class="${CHOICE}${WAITING_LOOK}" ` +
    `aria-label="Category: ${escape(label)}; show how to create it" title="${escape(label)}" ` +
    `data-month-without-budget="${escape(month)}">${escape(label)}…</button>`
  );
}

function actionButton(label, action) {
  return `<button type="button" class="btn-small" data-row-action="${action}">${label}</button>`;
}

function syncBlock(items) {
  const json = JSON.stringify(items.map(({ proxy_external_id, cursor }) => ({ proxy_external_id, cursor })));
  return (
    `<div data-controller="plaid-sync" data-plaid-sync-items-value="${escape(json)}" aria-live="polite">` +
    `<button type="button" class="btn-secondary" data-action="click->plaid-sync#sync">Sync</button></div>`
  );
}

function filterForm(filters, accounts) {
  const accountOptions = accounts
    .map((account) => {
      const selected = account.id === filters.accountId ? " selected" : "";
      return `<option value="${escape(account.id)}"${selected}>${escape(account.name)}</option>`;
    })
    .join("");
  const checked = filters.unassigned === "1" ? " checked" : "";
  const deleted = filters.deleted === "1" ? " checked" : "";
  return `
<form id="tx-filter-form" data-controller="auto-submit" class="mb-2 grid grid-cols-2 items-end gap-x-3 md:grid-cols-[10rem_14rem_minmax(0,1fr)_auto]">
  ${formField("Month", formInput(`type="month" name="month" value="${escape(filters.month)}" data-action="change->auto-submit#submitNow"`))}
  ${formField("Account", formSelect(`<option value="">All accounts</option>${accountOptions}`, `name="account_id" data-action="change->auto-submit#submitNow"`))}
  <div class="col-span-2 md:col-span-1">${formField("Search", formInput(`type="search" name="q" value="${escape(filters.q)}" placeholder="Merchant or name…" autocomplete="off" data-action="input->auto-submit#submit"`))}</div>
  <div class="col-span-2 mb-4 flex items-center gap-4 whitespace-nowrap py-1.5 text-sm md:col-span-1">
    <label class="flex items-center gap-2"><input type="checkbox" name="unassigned" value="1" id="filter-unassigned"${checked} data-action="change->auto-submit#submitNow"> Unassigned only</label>
    <label class="flex items-center gap-2"><input type="checkbox" name="deleted" value="1" id="filter-deleted"${deleted} data-action="change->auto-submit#submitNow"> Deleted</label>
    <a href="/transactions" data-navigate="/transactions" class="underline hover:text-black">Clear</a>
  </div>
</form>`;
}

// The status line says what the last change did ("Deleted 2 transactions").
function countLine(paginator, notice) {
  const status = `<span id="tx-status" role="status" class="font-semibold text-gray-800">${notice ? escape(notice) : ""}</span>`;
  return `<div class="mb-2 flex flex-wrap gap-x-4 text-sm text-gray-600"><p id="tx-count">${escape(paginator.countLabel)}</p>${status}</div>`;
}

function listCard(transactions, categories, months, emptyMonths, paginator, emptyText, selectable = true) {
  const byId = new Map(categories.map((category) => [category.id, category]));
  const empty = new Set(emptyMonths.map((choices) => choices.month));
  const rows =
    transactions.length > 0
      ? transactions.map((t) => transactionCard(t, byId, empty)).join("")
      : `<p class="py-8 text-center text-gray-500">${emptyText}</p>`;
  const choices = `<div id="category-choices" hidden>${categoryChoices(categories, months)}${monthNotices(emptyMonths)}</div>`;
  // The kit's divided list separates rows with a rule on the next sibling
  // only: a rule over all later siblings would restyle every row kept in the
  // page whenever a long list takes rows out above the view.
  const list = `<div id="transactions-list" class="sk-divided -mx-2" ${ROW_CONTROLLERS}>${rows}</div>`;
  if (!selectable) return card(choices + list + (paginator.hasMore ? scrollSentinel() : ""));
  return `<div data-controller="transaction-select" data-action="click->transaction-select#pick keydown->transaction-select#key">${card(
    selectionBar() + choices + list + (paginator.hasMore ? scrollSentinel() : ""),
  )}</div>`;
}

// What many rows can have done at once. Hidden until a row is selected, but
// for the button that selects every row drawn.
function selectionBar() {
  const action = (label, name, extra = "") =>
    `<button type="button" class="btn-small${extra}" data-action="transaction-select#${name}">${label}</button>`;
  return (
    `<div class="mb-2 flex flex-wrap items-center gap-2 text-sm">` +
    `<button type="button" class="btn-small" data-action="transaction-select#selectAll">Select all shown</button>` +
    `<div id="tx-selection-bar" role="region" aria-label="Selected transactions" data-transaction-select-target="bar" ` +
    `class="hidden flex-1 flex-wrap items-center gap-2 rounded bg-stone-100 px-2 py-1">` +
    `<span data-transaction-select-target="count" class="font-semibold"></span>` +
    `<select class="input sk-select w-44" aria-label="Category for the selected rows" data-transaction-select-target="category"></select>` +
    action("Assign", "assign") +
    action("Mark income", "markIncome") +
    action("Mark transfer", "markTransfer") +
    action("Delete", "delete", " text-red-700") +
    action("Clear", "clear") +
    `<span data-transaction-select-target="error" role="alert" class="text-red-700"></span>` +
    `</div></div>`
  );
}
