// The dashboard: the current month's figures, categories, newest transactions,
// accounts and funds.

import { splitFlagsNotice } from "../shared/_split_flags.js";
import {
  alertBanner,
  alertBox,
  badge,
  card,
  cardWithHeader,
  dataRow,
  dividedList,
  escape,
  formatCurrency,
  formatDate,
  inlineEmptyState,
  monthLabel,
  offscreenLazy,
  pageHeader,
  progressBar,
  statGrid,
  statLabel,
  statValue,
} from "../../../../slabkit/slabkit.js";
import { incomeTile, toAssignTile } from "../budgets/_summary_tiles.js";
import { categoryLabel } from "../transactions/_category_label.js";
import { accountBalance } from "../accounts/_balance.js";
import { forecastCard } from "../forecast/forecast_card.js";
import { upcomingCard } from "./_upcoming.js";
import { fundTotal } from "../sinking_funds/_progress.js";

const FUND_COUNT = 4;

// Signs are read at cents, as on the budget page: a float sum that misses zero
// by a hair must not turn a figure red.
const belowZero = (amount) => Math.round(amount * 100) < 0;

const amountOf = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

const link = (path, html, classes = "") =>
  `<a href="${escape(path)}" data-navigate="${escape(path)}" class="${classes}">${html}</a>`;

const withEmoji = (record) => (record.emoji ? `${escape(record.emoji)} ` : "") + escape(record.name);

/** The page of a month that has no budget yet: the heading and a way to the budget page. */
export function noBudgetPage(month) {
  return (
    pageHeader(monthLabel(month)) +
    card(
      `<div class="flex flex-wrap items-center justify-between gap-4 py-2">` +
        `<p class="text-gray-700">No budget set up for this month yet.</p>` +
        link(`/budgets/${month}`, "Create Budget", "btn-primary") +
        `</div>`,
    )
  );
}

/**
 * The page of a month with a budget. `summary` holds the month's budgetSummary
 * plus totalSpent, unassignedSpent (its part with no category yet) and
 * remaining; `categories` carry their `figures`; `recent` transactions carry
 * their category's labels (Transaction.latest); `forecasts` as accountForecasts answers them.
 */
export function dashboardPage({ month, summary, categories, recent, unassignedCount, plaidItems, syncableItems, accounts, funds, forecasts = [], upcoming = null, upcomingDays, splitFlags = 0 }) {
  const actions =
    (syncableItems.length ? syncBlock(syncableItems) : "") +
    (unassignedCount > 0 ? link("/transactions/unassigned", `${unassignedCount} to assign →`, "btn-primary") : "");
  const over = categories.filter((category) => category.figures.over);

  const wide = categoriesCard(month, categories) + (over.length ? overBudgetBox(over) : "");
  const narrow =
    upcomingCard(upcoming, upcomingDays) +
    recentCard(recent) +
    (accounts.length ? accountsCard(accounts) : "") +
    forecastCard(forecasts) +
    (funds.length ? fundsCard(funds) : "");
  const banner = plaidItems.length
    ? ""
    : alertBanner(
        "Connect your bank to auto-import transactions",
        "Uses the Tallyfern bank connection — supports 10,000+ US banks.",
        link("/accounts", "Connect a Bank", "btn-primary"),
      );

  return (
    pageHeader(monthLabel(month), actions) +
    (splitFlags > 0 ? `<div class="mb-6">${splitFlagsNotice(splitFlags)}</div>` : "") +
    tiles(summary) +
    `<div class="grid grid-cols-1 gap-x-6 lg:grid-cols-3">` +
    `<div class="min-w-0 lg:col-span-2">${wide}</div>` +
    `<div class="min-w-0">${narrow}</div>` +
    `</div>` +
    banner
  );
}

// Internal

function tiles({ totalIncome, totalSpent, unassignedSpent = 0, remaining, toAssign, toAssignCarried = 0 }) {
  // Spending not in a category yet is part of the figure; the tile says how much.
  const unassigned =
    Math.round(unassignedSpent * 100) > 0
      ? `<div class="mt-1 text-xs text-gray-500" data-figure="unassigned-spent">incl. ${formatCurrency(unassignedSpent)} unassigned</div>`
      : "";
  const spentTile = { html: statLabel("Spent") + statValue(formatCurrency(totalSpent)) + unassigned };
  const remainingTile = {
    html: statLabel("Remaining") + statValue(formatCurrency(remaining), belowZero(remaining) ? "text-red-600" : "text-black"),
  };
  return statGrid([incomeTile(totalIncome), spentTile, remainingTile, toAssignTile(toAssign, toAssignCarried)], { cols: 4 });
}

// The bank sync behaviour binds to this block by its data attributes.
function syncBlock(items) {
  const json = JSON.stringify(items.map(({ proxy_external_id, cursor }) => ({ proxy_external_id, cursor })));
  return (
    `<div data-controller="plaid-sync" data-plaid-sync-items-value="${escape(json)}" ` +
    `data-plaid-sync-store-sync-url-value="/banks/store_sync" data-plaid-sync-accounts-url-value="/accounts">` +
    `<button type="button" class="btn-secondary" data-action="click->plaid-sync#sync">Sync Banks</button></div>`
  );
}

function categoriesCard(month, categories) {
  const budgetPath = `/budgets/${month}`;
  const body = categories.length
    ? dividedList(categories.map(categoryRow).join(""))
    : inlineEmptyState(`No categories yet. ${link(budgetPath, "Set up your budget →", "font-semibold text-black underline")}`);
  return cardWithHeader("Budget Categories", body, link(budgetPath, "Full Budget →"));
}

// A month has hundreds of categories; rows far below the view are drawn
// only when scrolled near (see offscreenLazy).
const CATEGORY_ROW_HEIGHT = 53;

function categoryRow(category) {
  const { planned, spent, over, barPercent } = category.figures;
  return (
    `<div class="py-2.5" data-dashboard-category ${offscreenLazy(CATEGORY_ROW_HEIGHT)}>` +
    `<div class="flex items-baseline justify-between gap-3 text-sm">` +
    `<span class="min-w-0 truncate font-semibold">${withEmoji(category)}</span>` +
    `<span class="shrink-0 tabular-nums ${over ? "font-semibold text-red-600" : "text-gray-500"}">` +
    `${formatCurrency(spent)} / ${formatCurrency(planned)}</span></div>` +
    `<div class="mt-1.5">${progressBar(barPercent, over ? "sk-fill-red" : "sk-fill-black", { height: 6, label: `${escape(category.name)} spent` })}</div>` +
    `</div>`
  );
}

function overBudgetBox(categories) {
  const tags = categories.map((category) => badge(withEmoji(category), "red")).join(" ");
  return alertBox(`<div class="flex flex-wrap items-center gap-2 text-sm"><span class="font-bold">⚠ Over budget:</span> ${tags}</div>`, {
    color: "red",
  });
}

function recentCard(transactions) {
  const body = transactions.length
    ? dividedList(transactions.map(recentRow).join(""))
    : inlineEmptyState("No transactions yet.");
  return cardWithHeader("Recent Transactions", body, link("/transactions", "All →"));
}

function recentRow(tx) {
  // Stored amounts are money out; the list shows money in as positive.
  const shown = -amountOf(tx.amount);
  const amount =
    shown >= 0
      ? `<span class="font-semibold text-green-700">+${formatCurrency(shown)}</span>`
      : `<span class="font-semibold text-red-600">${formatCurrency(shown)}</span>`;
  const category = escape(categoryLabel(tx) ?? "Unassigned");
  return dataRow(
    `<div class="truncate font-semibold">${escape(tx.merchant_name || tx.name)}</div>` +
      `<div class="truncate text-xs text-gray-500">${formatDate(tx.date)} · ${category}</div>`,
    amount,
  );
}

function accountsCard(accounts) {
  const rows = accounts
    .map((account) =>
      dataRow(
        `<div class="truncate font-semibold">${escape(account.name)}</div>` +
          `<div class="truncate text-xs text-gray-500">${escape(account.institution_name ?? "")}</div>`,
        accountBalance(account),
      ),
    )
    .join("");
  return cardWithHeader("Accounts", dividedList(rows));
}

function fundsCard(funds) {
  const rows = funds
    .slice(0, FUND_COUNT)
    .map((fund) => {
      const goal = amountOf(fund.goal_amount);
      // Hand deposits and what the fund's tied category has spent, as on its card.
      const current = fundTotal(fund);
      const percent = goal > 0 ? Math.min(100, (current / goal) * 100).toFixed(1) : 0;
      return (
        `<div class="py-2.5" data-dashboard-fund>` +
        `<div class="flex items-baseline justify-between gap-3 text-sm">` +
        `<span class="min-w-0 truncate font-semibold">${withEmoji(fund)}</span>` +
        `<span class="shrink-0 tabular-nums text-gray-500">${formatCurrency(current)} / ${formatCurrency(goal)}</span></div>` +
        `<div class="mt-1.5">${progressBar(percent, "sk-fill-black", { height: 6, label: `${escape(fund.name)} saved` })}</div>` +
        `</div>`
      );
    })
    .join("");
  return cardWithHeader("Sinking Funds", dividedList(rows), link("/sinking_funds", "All →"));
}
