// Reports for a chosen month: spending by category, a six-month trend, net
// worth and the top merchants of the last 30 days. The page runs its own
// queries; each figure is summed and grouped in SQL over the date range it
// covers, so a long history costs nothing for a month's report.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { dbExec } from "../../db.js";
import { addMonths, isMonthKey, nextMonth } from "../month_keys.js";
import { chartFigures, reportsPage } from "../views/reports/index.js";
import { drawLater } from "../draw_later.js";
import { drawReportCharts } from "../views/reports/charts.js";

// Live spending only: income and transfers never count; pending rows do.
// Every amount counts by its absolute value, so a refund adds to spending
// like a purchase.
const SPENDING = "transactions.deleted_at IS NULL AND transactions.is_income = 0 AND transactions.untracked = 0";

// Largest first. Totals are compared at cents, so two equal totals that
// float arithmetic leaves a hair apart still tie; ties keep the order in
// which their keys first occur by transaction id.
const LARGEST_FIRST = "ORDER BY round(value * 100) DESC, first_id ASC";

// Categories of the same name, from any month or group, share one key.
const BY_CATEGORY_SQL = `SELECT COALESCE(budget_categories.name, 'Unassigned') AS label,
  SUM(ABS(transactions.amount)) AS value, MIN(transactions.id) AS first_id
FROM transactions
LEFT JOIN budget_categories ON budget_categories.id = transactions.budget_category_id
WHERE ${SPENDING} AND transactions.date >= ? AND transactions.date < ?
GROUP BY label ${LARGEST_FIRST}`;

// Dates are compared as text: the dates whose first seven characters are a
// month key are exactly those from that key up to the next month's key. Each
// month is summed by its own range of the date index, in date order, so no
// sort of half a year's rows stands between the index and the totals.
function trendSql(monthCount) {
  const months = Array.from({ length: monthCount }, () => "(?, ?)").join(", ");
  return `WITH months(month, next_month) AS (VALUES ${months})
SELECT months.month, COALESCE((SELECT SUM(ABS(transactions.amount)) FROM transactions
  WHERE ${SPENDING} AND transactions.date >= months.month AND transactions.date < months.next_month), 0) AS value
FROM months`;
}

const MERCHANTS_SQL = `SELECT COALESCE(NULLIF(transactions.merchant_name, ''), NULLIF(transactions.name, ''), 'Unknown') AS label,
  SUM(ABS(transactions.amount)) AS value, MIN(transactions.id) AS first_id
FROM transactions
WHERE ${SPENDING} AND transactions.date >= ?
GROUP BY label ${LARGEST_FIRST} LIMIT ?`;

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
    const trendMonths = Array.from({ length: TREND_MONTHS }, (_, i) => addMonths(chosen, i - (TREND_MONTHS - 1)));
    const [byCategory, trendRows, topMerchants, accounts] = await Promise.all([
      dbExec(BY_CATEGORY_SQL, [`${chosen}-01`, `${nextMonth(chosen)}-01`]),
      dbExec(trendSql(trendMonths.length), trendMonths.flatMap((key) => [key, nextMonth(key)])),
      dbExec(MERCHANTS_SQL, [merchantCutoff(new Date()), MERCHANT_COUNT]),
      dbExec(ACCOUNTS_SQL),
    ]);

    const trend = monthlyTrend(trendMonths, trendRows);
    const spending = byCategory.map(figure);
    this.render(
      reportsPage({
        month: chosen,
        hasSpending: byCategory.length > 0,
        netWorth: netWorth(accounts),
        topMerchants: topMerchants.map(figure),
        spending,
        trend,
      }),
    );

    document.getElementById("report-month-picker")?.addEventListener("change", (event) => {
      this.navigate(`/reports?month=${encodeURIComponent(event.target.value)}`);
    });
    const charts = drawReportCharts({ byCategory: spending, trend });
    // A month's figure table can take as long to lay out as the visible page;
    // it follows the page instead of holding it back.
    for (const [name, table] of Object.entries(chartFigures({ spending, trend }))) {
      const box = document.querySelector(`[data-chart-figures="${name}"]`);
      if (box) drawLater(box, [table]);
    }
    // A chart keeps its canvas and a resize observer until destroyed.
    this.releaseOnLeave(() => charts.forEach((chart) => chart.destroy()));
  }
}

// Figures

const figure = ({ label, value }) => ({ label, value: Number(value) });

/** [{ month, value }] of the six months, oldest first; a month without spending is 0. */
function monthlyTrend(months, rows) {
  const totals = new Map(rows.map((row) => [row.month, Number(row.value)]));
  return months.map((key) => ({ month: key, value: totals.get(key) ?? 0 }));
}

/** The UTC calendar date 30 days before `now`. */
function merchantCutoff(now) {
  return new Date(now.getTime() - MERCHANT_DAYS * DAY_MS).toISOString().slice(0, 10);
}

/** Checking and savings against credit cards; other account types count in neither. */
function netWorth(accounts) {
  const total = (type) =>
    accounts.filter((account) => account.account_type === type).reduce((sum, account) => sum + (Number(account.current_balance) || 0), 0);
  const assets = total("depository");
  const liabilities = total("credit");
  return { assets, liabilities, net: assets - liabilities };
}
