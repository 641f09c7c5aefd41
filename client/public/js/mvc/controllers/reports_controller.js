// Reports for a chosen month: spending by category, a six-month trend, net
// worth and the top merchants of the last 30 days. The page runs its own two
// queries and does every grouping and sum in memory.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { dbExec } from "../../db.js";
import { addMonths, isMonthKey, nextMonth } from "../month_keys.js";
import { reportsPage } from "../views/reports/index.js";
import { drawReportCharts } from "../views/reports/charts.js";

// Live spending only: income and transfers never count; pending rows do.
const SPENDING_SQL = `SELECT transactions.*, budget_categories.name AS category_name
FROM transactions
LEFT JOIN budget_categories ON budget_categories.id = transactions.budget_category_id
WHERE transactions.deleted_at IS NULL AND transactions.is_income = 0 AND transactions.untracked = 0
ORDER BY transactions.id ASC`;

const ACCOUNTS_SQL = `SELECT accounts.*, plaid_items.institution_name
FROM accounts
INNER JOIN plaid_items ON plaid_items.id = accounts.plaid_item_id`;

const TREND_MONTHS = 6;
const MERCHANT_COUNT = 8;
const MERCHANT_DAYS = 30;
const DAY_MS = 24 * 60 * 60 * 1000;

export class ReportsController extends ApplicationController {
  async index({ month } = {}) {
    // A month that is not a key would give an empty window and a trend of
    // nonsense labels; the current month is the sensible reading.
    const chosen = isMonthKey(month) ? month : currentMonth();
    const [spending, accounts] = await Promise.all([dbExec(SPENDING_SQL), dbExec(ACCOUNTS_SQL)]);

    const byCategory = spendingByCategory(spending, chosen);
    const trend = monthlyTrend(spending, chosen);
    this.render(
      reportsPage({
        month: chosen,
        hasSpending: byCategory.length > 0,
        netWorth: netWorth(accounts),
        topMerchants: topMerchants(spending, new Date()),
      }),
    );

    document.getElementById("report-month-picker")?.addEventListener("change", (event) => {
      this.navigate(`/reports?month=${encodeURIComponent(event.target.value)}`);
    });
    drawReportCharts({ byCategory, trend });
  }
}

// Figures. Every amount counts by its absolute value, so a refund adds to
// spending like a purchase. Maps keep the order in which keys first occur
// (rows come in id order) and the sorts are stable, so ties keep that order.

const absAmount = (tx) => Math.abs(Number(tx.amount) || 0);

function sumBy(rows, keyOf) {
  const totals = new Map();
  for (const row of rows) {
    const key = keyOf(row);
    totals.set(key, (totals.get(key) ?? 0) + absAmount(row));
  }
  return [...totals].map(([label, value]) => ({ label, value }));
}

const largestFirst = (entries) => entries.sort((a, b) => b.value - a.value);

/** [{ label, value }] of the month's spending by category name, largest first. */
function spendingByCategory(spending, month) {
  const start = `${month}-01`;
  const end = `${nextMonth(month)}-01`;
  const inMonth = spending.filter((tx) => String(tx.date) >= start && String(tx.date) < end);
  return largestFirst(sumBy(inMonth, (tx) => tx.category_name ?? "Unassigned"));
}

/** [{ month, value }] of the six months that end with `month`, oldest first. */
function monthlyTrend(spending, month) {
  const totals = new Map(Array.from({ length: TREND_MONTHS }, (_, i) => [addMonths(month, i - (TREND_MONTHS - 1)), 0]));
  for (const tx of spending) {
    const key = String(tx.date).slice(0, 7);
    if (totals.has(key)) totals.set(key, totals.get(key) + absAmount(tx));
  }
  return [...totals].map(([key, value]) => ({ month: key, value }));
}

/** The eight merchants with most spending since the UTC date 30 days before `now`. */
function topMerchants(spending, now) {
  const cutoff = new Date(now.getTime() - MERCHANT_DAYS * DAY_MS).toISOString().slice(0, 10);
  const recent = spending.filter((tx) => String(tx.date) >= cutoff);
  return largestFirst(sumBy(recent, (tx) => tx.merchant_name || tx.name || "Unknown")).slice(0, MERCHANT_COUNT);
}

/** Checking and savings against credit cards; other account types count in neither. */
function netWorth(accounts) {
  const total = (type) =>
    accounts.filter((account) => account.account_type === type).reduce((sum, account) => sum + (Number(account.current_balance) || 0), 0);
  const assets = total("depository");
  const liabilities = total("credit");
  return { assets, liabilities, net: assets - liabilities };
}
