// The start page: the current month at a glance. It only reads; the month's
// budget comes into being on the budget page, never here.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { Account, Budget, PlaidItem, Schedule, SinkingFund, Transaction } from "../models/index.js";
import { budgetSummary, monthEnvelopes } from "../budget_figures.js";
import { dashboardPage, noBudgetPage } from "../views/dashboard/show.js";
import { incomeModal } from "../views/budgets/income_modal.js";
import { accountForecasts } from "../../forecast/account_forecasts.js";
import { drawForecastCharts } from "../views/forecast/chart.js";
import { UPCOMING_DAYS, readUpcoming } from "../../schedules/upcoming.js";
import { localToday } from "../../schedules/recurrence.js";
import { flaggedCount } from "../models/split_flag.js";

const RECENT_COUNT = 8;

export class DashboardController extends ApplicationController {
  async show() {
    const month = currentMonth();
    const [budget, plaidItems, accounts, funds, unassignedCount] = await Promise.all([
      Budget.findByMonth(month),
      PlaidItem.all(),
      Account.withBalances(),
      SinkingFund.all(),
      Transaction.unassignedCount(),
    ]);

    if (!budget) {
      this.render(noBudgetPage(month));
      return;
    }

    const [{ categories, toAssignCarried }, incomeTransactions, uncategorized, recent, forecasts, upcoming, splitFlags] = await Promise.all([
      monthEnvelopes(budget.id, month),
      Transaction.incomeForMonth(month),
      Transaction.uncategorizedForMonths([month]),
      Transaction.latest(RECENT_COUNT),
      accountForecasts(accounts),
      readUpcoming(Schedule, localToday()),
      flaggedCount(),
    ]);
    const summary = budgetSummary({ budget, categories, incomeTransactions, toAssignCarried });
    // The month's spending as the reports count it: its categories', and
    // what went out with no category yet.
    const unassignedSpent = uncategorized.get(month).moneyOut;
    const totalSpent = categories.reduce((sum, category) => sum + category.figures.spent, 0) + unassignedSpent;

    this.render(
      dashboardPage({
        month,
        summary: { ...summary, totalSpent, unassignedSpent, remaining: summary.totalIncome - totalSpent },
        categories,
        recent,
        unassignedCount,
        plaidItems,
        syncableItems: plaidItems.filter((item) => item.proxy_external_id),
        accounts,
        funds,
        forecasts,
        upcoming,
        upcomingDays: UPCOMING_DAYS,
        splitFlags,
      }),
    );
    const charts = drawForecastCharts(forecasts);
    this.releaseOnLeave(() => charts.forEach((chart) => chart.destroy()));

    document.getElementById("income-modal-btn")?.addEventListener("click", async () => {
      this.renderModal(incomeModal(month, await Transaction.incomeForMonth(month)));
    });
  }
}
