// Reports for a chosen month: spending by category, a six-month trend, net
// worth and the top merchants of the last 30 days. A month's spending is what
// its budget page counts in its categories, a refund taking back what it
// refunds, plus the money that went out with no category yet; income,
// transfers and money in with no category are not spending.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { dbExec } from "../../db.js";
import { Account, BudgetCategory, Transaction } from "../models/index.js";
import { netWorth } from "../account_figures.js";
import { SPENDING, WAITING } from "../models/transaction.js";
import { addMonths, isMonthKey } from "../month_keys.js";
import { chartFigures, reportsPage } from "../views/reports/index.js";
import { drawLater } from "../draw_later.js";
import { drawReportCharts } from "../views/reports/charts.js";

// Net spending by merchant, largest first. Money in with no decision yet is
// left out, as everywhere else; a refund takes back from its merchant, and a
// merchant whose net is not above zero is no top spender. Totals are compared
// at cents, so two equal totals that float arithmetic leaves a hair apart
// still tie; ties keep the order in which their keys first occur by id.
const MERCHANTS_SQL = `SELECT COALESCE(NULLIF(transactions.merchant_name, ''), NULLIF(transactions.name, ''), 'Unknown') AS label,
  SUM(transactions.amount) AS value, MIN(transactions.id) AS first_id
FROM transactions
WHERE ${SPENDING} AND transactions.date >= ? AND NOT (transactions.amount < 0 AND ${WAITING})
GROUP BY label HAVING round(SUM(transactions.amount) * 100) > 0
ORDER BY round(value * 100) DESC, first_id ASC LIMIT ?`;

const TREND_MONTHS = 6;
const MERCHANT_COUNT = 8;
const MERCHANT_DAYS = 30;
const DAY_MS = 24 * 60 * 60 * 1000;
const UNASSIGNED_LABEL = "Unassigned";

export class ReportsController extends ApplicationController {
  async index({ month } = {}) {
    // A month that is not a key would give an empty window and a trend of
    // nonsense labels; the current month is the sensible reading.
    const chosen = isMonthKey(month) ? month : currentMonth();
    const trendMonths = Array.from({ length: TREND_MONTHS }, (_, i) => addMonths(chosen, i - (TREND_MONTHS - 1)));
    const [categories, categoryTotals, uncategorized, topMerchants, accounts] = await Promise.all([
      BudgetCategory.spentByNameForMonth(chosen),
      BudgetCategory.spentTotalsForMonths(trendMonths),
      Transaction.uncategorizedForMonths(trendMonths),
      dbExec(MERCHANTS_SQL, [merchantCutoff(new Date()), MERCHANT_COUNT]),
      Account.withBalances(),
    ]);

    const spending = spendingByCategory(categories, uncategorized.get(chosen));
    // A month's whole spending: its categories', and the money out with no category yet.
    const trend = trendMonths.map((key) => ({ month: key, value: categoryTotals.get(key) + uncategorized.get(key).moneyOut }));
    this.render(
      reportsPage({
        month: chosen,
        hasSpending: spending.length > 0,
        moneyIn: uncategorized.get(chosen).moneyIn,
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
const cents = (amount) => Math.round(amount * 100);

/**
 * The month's spending by category name, largest first ([{ label, value }]);
 * a name whose spending is zero at cents has no bar. Money out with no
 * category yet comes under "Unassigned". Equal totals keep the categories' order.
 */
function spendingByCategory(categories, { moneyOut }) {
  const rows = categories.map(({ name, spent }) => ({ label: name, value: spent }));
  if (cents(moneyOut) > 0) rows.push({ label: UNASSIGNED_LABEL, value: moneyOut });
  return rows.filter(({ value }) => cents(value) !== 0).sort((a, b) => cents(b.value) - cents(a.value));
}

/** The UTC calendar date 30 days before `now`. */
function merchantCutoff(now) {
  return new Date(now.getTime() - MERCHANT_DAYS * DAY_MS).toISOString().slice(0, 10);
}
