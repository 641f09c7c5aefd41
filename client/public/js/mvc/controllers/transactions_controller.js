// The transaction list with its filters, the unassigned queue and hand entry.
// The list pages run their own queries (filters and paging); every value is bound.

import { ApplicationController } from "./application_controller.js";
import { Account, BudgetCategory, PlaidItem, Schedule, Transaction } from "../models/index.js";
import { LABELLED_FROM, LABELS, WAITING } from "../models/transaction.js";
import { Paginator, PER_PAGE, appendPagesOnScroll } from "../paginator.js";
import * as views from "../views/transactions/index.js";
import { categoriesOutsideMonth, createMonthFromPrevious, monthCategoryChoices, monthOfDate } from "../month_categories.js";
import { isMonthKey } from "../month_keys.js";
import { outsideMonthMessage } from "../views/shared/_month_categories.js";
import { takeListNotice } from "../list_notice.js";
import { newStep } from "../../history/step.js";
import { addTransferPartners } from "../models/transfer_pair.js";
import { addSplitFlags } from "../models/split_flag.js";
import { RunningBalance } from "../running_balance.js";
import { isDebt, shownBalance } from "../account_figures.js";
import { shownChange, toCents } from "../reconcile_figures.js";

const SELECT = `transactions.*, accounts.name AS account_name, ${LABELS}`;
const FROM = `${LABELLED_FROM} LEFT JOIN accounts ON accounts.id = transactions.account_id`;
const FILTER_FIELDS = ["month", "account_id", "q", "unassigned", "deleted"];

// Set when the search field submitted the form, so typing can go on in the
// redrawn field.
let searchHadFocus = false;

export class TransactionsController extends ApplicationController {
  async index(params = {}) {
    const filters = readFilters(params);
    const paginator = new Paginator(listQuery(filters));
    const choices = new MonthChoices();
    const [accounts, items, unassignedCount, transactions, account, awaiting] = await Promise.all([
      Account.all(),
      PlaidItem.all(),
      Transaction.unassignedCount(),
      paginator.next().then(addTransferPartners).then(addSplitFlags),
      showsRunningBalance(filters) ? Account.withBalance(filters.accountId) : null,
      filters.unassigned === "1" ? Schedule.awaiting() : [],
    ]);
    if (account) await startRunningBalance(paginator, account, transactions, filters);
    const { months, emptyMonths } = await choices.add(transactions);
    this.render(
      views.index({
        transactions,
        categories: choices.categories,
        months,
        emptyMonths,
        accounts,
        syncItems: items.filter((item) => item.proxy_external_id),
        unassignedCount,
        filters,
        paginator,
        notice: takeListNotice(),
        awaiting,
      }),
    );
    this._watchScroll(paginator, transactions, choices);
    this._offerMonthsWithoutBudget();
    this._submitFiltersByNavigation();
    this._keepTyping();
  }

  async unassigned() {
    const paginator = new Paginator(listQuery({ unassigned: "1" }));
    const choices = new MonthChoices();
    const [transactions, awaiting] = await Promise.all([paginator.next().then(addTransferPartners).then(addSplitFlags), Schedule.awaiting()]);
    const { months, emptyMonths } = await choices.add(transactions);
    this.render(
      views.unassigned({ transactions, categories: choices.categories, months, emptyMonths, paginator, notice: takeListNotice(), awaiting }),
    );
    this._watchScroll(paginator, transactions, choices);
    this._offerMonthsWithoutBudget();
  }

  async show() {
    this.navigate("/transactions");
  }

  async new() {
    // The date part of the UTC time, which near midnight may differ from the local date.
    const today = new Date().toISOString().slice(0, 10);
    const [accounts, choices] = await Promise.all([Account.all(), monthCategoryChoices(monthOfDate(today))]);
    this.render(views.newTransaction({ accounts, choices, today }));

    const form = document.getElementById("new-transaction-form");
    const categoryField = document.getElementById("new-tx-category");
    for (const radio of form.querySelectorAll('input[name="transaction_type"]')) {
      radio.addEventListener("change", () => categoryField.classList.toggle("hidden", radio.value === "income"));
    }
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      this._createFromForm(new FormData(form));
    });
  }

  // Internal

  // Rows of a month not seen yet bring that month's category choices along;
  // every page learns its transfer pairs before it is drawn.
  _watchScroll(paginator, rows, choices) {
    return appendPagesOnScroll(paginator, {
      rows,
      prepare: async (page) => {
        const [added] = await Promise.all([choices.add(page), addTransferPartners(page), addSplitFlags(page)]);
        document
          .getElementById("category-choices")
          ?.insertAdjacentHTML(
            "beforeend",
            views.categoryChoices(added.categories, added.months) + views.monthNotices(added.emptyMonths),
          );
      },
      rowHtml: (t) => views.transactionCard(t, choices.byId, choices.emptyMonths),
    });
  }

  // A row of a month without categories shows its month's notice when pressed;
  // the notice's button creates the month from the one before, and the list
  // is drawn again with the new choices.
  _offerMonthsWithoutBudget() {
    const list = document.getElementById("transactions-list");
    list?.addEventListener("click", async (event) => {
      const target = event.target instanceof Element ? event.target : null;
      const opener = target?.closest("button[data-month-without-budget]");
      if (opener) {
        const template = document.querySelector(
          `template[data-month-notice="${CSS.escape(opener.dataset.monthWithoutBudget)}"]`,
        );
        if (!template) return;
        const row = opener.closest(".tx-row");
        // The notice spans the whole row, below what the row shows.
        let notice = row?.querySelector("[data-month-notice-shown]");
        if (row && !notice) {
          notice = document.createElement("div");
          notice.className = "col-span-2 md:col-span-3";
          notice.dataset.monthNoticeShown = "";
          notice.append(template.content.cloneNode(true));
          row.append(notice);
          opener.setAttribute("aria-expanded", "true");
        }
        notice?.querySelector("button, a")?.focus({ preventScroll: true });
        return;
      }
      const create = target?.closest("button[data-create-month]");
      if (!create || !list.contains(create)) return;
      const label = create.textContent;
      create.disabled = true;
      create.textContent = "Creating…";
      try {
        await createMonthFromPrevious(create.dataset.createMonth);
      } catch (error) {
        create.disabled = false;
        create.textContent = label;
        alert(`Could not create the month: ${error?.message ?? error}`);
        return;
      }
      this.navigate(location.pathname + location.search);
    });
  }

  // The filters live in the address, so a reload or Back shows the same list.
  _submitFiltersByNavigation() {
    const form = document.getElementById("tx-filter-form");
    form?.addEventListener("submit", (event) => {
      event.preventDefault();
      const query = new URLSearchParams();
      const data = new FormData(form);
      for (const name of FILTER_FIELDS) {
        const value = data.get(name);
        if (value) query.append(name, value);
      }
      const text = query.toString();
      searchHadFocus = document.activeElement === form.elements.namedItem("q");
      this.navigate(text ? `/transactions?${text}` : "/transactions");
    });
  }

  _keepTyping() {
    if (!searchHadFocus) return;
    searchHadFocus = false;
    const search = document.querySelector('#tx-filter-form input[name="q"]');
    if (!search) return;
    search.focus({ preventScroll: true });
    search.setSelectionRange(search.value.length, search.value.length);
  }

  // The sign of the typed amount never counts: the type decides it.
  async _createFromForm(data) {
    const income = data.get("transaction_type") === "income";
    const amount = Math.abs(parseFloat(data.get("amount")));
    const category = data.get("budget_category_id");
    // Checked again here, before anything is stored: the date may have moved
    // to another month after the choice.
    if (category) {
      const month = monthOfDate(data.get("date"));
      const outside = await categoriesOutsideMonth([parseInt(category, 10)], month);
      if (outside.length > 0) {
        const error = document.getElementById("new-tx-error");
        error.textContent = outsideMonthMessage(outside, month);
        error.hidden = false;
        return;
      }
    }
    const chosenAccount = data.get("account_id");
    const accountId = chosenAccount ? parseInt(chosenAccount, 10) : (await Account.findOrCreateCash()).id;
    const notes = data.get("notes");
    const name = data.get("name");
    await Transaction.create({
      name,
      amount: income ? -amount : amount,
      date: data.get("date"),
      is_income: income ? 1 : 0,
      account_id: accountId,
      budget_category_id: category ? parseInt(category, 10) : null,
      notes: notes ? notes : null,
      pending: 0,
      untracked: 0,
    }, { step: newStep(`add ${name || "a transaction"}`) });
    this.navigate("/transactions");
  }
}

/**
 * The categories a list's rows may choose from, read a month at a time as
 * rows of new months arrive, so a long history is never read as a whole.
 */
class MonthChoices {
  constructor() {
    this.months = new Set();
    // The months read that have no categories, whose rows offer to create them.
    this.emptyMonths = new Set();
    this.categories = [];
    // Rows look their category up here: a search of the list would cost a
    // page of rows more the deeper the list goes, as its months add up.
    this.byId = new Map();
  }

  /**
   * Reads the categories of the rows' months not read or being read yet;
   * answers those months, their categories and the choices (as
   * monthCategoryChoices gives them) of those among them that have no
   * categories: one read per such month, none per row. Pages are prepared while
   * earlier ones may still be, so a month is claimed before its read starts;
   * pages are drawn in order, so a month claimed by an earlier page is read
   * by the time a later one is drawn.
   */
  async add(rows) {
    const months = [...new Set(rows.map(views.choiceMonth))].filter((month) => !this.months.has(month));
    if (months.length === 0) return { months, categories: [], emptyMonths: [] };
    for (const month of months) this.months.add(month);
    let categories;
    let emptyMonths;
    try {
      categories = await BudgetCategory.choicesForMonths(months);
      const held = new Set(categories.map((category) => String(category.budget_month ?? "").slice(0, 7)));
      const empty = months.filter((month) => isMonthKey(month) && !held.has(month));
      emptyMonths = (await Promise.all(empty.map(monthCategoryChoices))).filter((choices) => choices.groups.length === 0);
    } catch (error) {
      for (const month of months) this.months.delete(month);
      throw error;
    }
    this.categories.push(...categories);
    for (const category of categories) this.byId.set(category.id, category);
    for (const choices of emptyMonths) this.emptyMonths.add(choices.month);
    return { months, categories, emptyMonths };
  }
}

// A running balance needs every row of the account in a row: only the
// account filter, and the month's, which keeps a stretch of them together.
function showsRunningBalance(filters) {
  return filters.accountId !== null && !filters.q && filters.unassigned !== "1" && filters.deleted !== "1";
}

// The first row's balance is the account's less the rows newer than it (none
// without a month filter); each later page carries on from the one before.
async function startRunningBalance(paginator, account, firstPage, filters) {
  const { amount, owed } = shownBalance(account);
  let balance = toCents(amount);
  if (filters.month && firstPage.length > 0) {
    const newer = await Transaction.sumBeforeInList(account.id, firstPage[0].date, firstPage[0].id);
    balance -= shownChange(newer, owed);
  }
  const running = new RunningBalance(balance, isDebt(account.account_type));
  running.mark(firstPage);
  paginator.decorate = (rows) => running.mark(rows);
}

/** The filters of the query string; empty or absent ones are left out. */
export function readFilters(params) {
  const text = (name) => (typeof params[name] === "string" ? params[name] : "");
  const accountText = text("account_id");
  // Leading digits only; a text without them matches no account.
  const digits = /^\d+/.exec(accountText);
  return {
    month: text("month"),
    account_id: accountText,
    accountId: accountText ? (digits ? Number(digits[0]) : null) : null,
    q: text("q"),
    unassigned: text("unassigned"),
    deleted: text("deleted"),
  };
}

/** The list's query for the paginator under the given filters, with its bound values. */
export function listQuery(filters) {
  // The unassigned terms include the live one; they stay together as their
  // index has them. The deleted rows are a list of their own: none of them waits.
  const deleted = filters.deleted === "1";
  const waiting = filters.unassigned === "1" && !deleted;
  const conditions = deleted ? ["transactions.deleted_at IS NOT NULL"] : waiting ? [WAITING] : ["transactions.deleted_at IS NULL"];
  const bind = [];
  if (filters.month) {
    conditions.push("transactions.date >= ?", "transactions.date < ?");
    bind.push(`${filters.month}-01`, firstOfNextMonth(filters.month));
  }
  if (filters.account_id) {
    conditions.push("transactions.account_id = ?");
    bind.push(filters.accountId ?? null);
  }
  if (filters.q) {
    // LIKE as SQLite has it: ASCII case folded, "%" and "_" typed by the user stay wildcards.
    conditions.push("(transactions.name LIKE ? OR transactions.merchant_name LIKE ?)");
    bind.push(`%${filters.q}%`, `%${filters.q}%`);
  }

  // The conditions name transactions alone, and every row has at most one account.
  // Unfiltered, the list is every live transaction, which counts faster on its own.
  const count = !waiting && !deleted && conditions.length === 1 ? () => Transaction.liveCount() : null;
  return { select: SELECT, from: FROM, countFrom: "transactions", count, where: conditions.join(" AND "), bind, perPage: PER_PAGE };
}

/** "2026-12" → "2027-01-01". */
export function firstOfNextMonth(month) {
  const [year, monthNumber] = month.split("-").map(Number);
  const [nextYear, nextMonth] = monthNumber === 12 ? [year + 1, 1] : [year, monthNumber + 1];
  return `${nextYear}-${String(nextMonth).padStart(2, "0")}-01`;
}
