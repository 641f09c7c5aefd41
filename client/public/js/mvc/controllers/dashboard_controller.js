// The start page: the current month at a glance. It only reads; the month's
// budget comes into being on the budget page, never here.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { Account, Budget, PlaidItem, SinkingFund, Transaction } from "../models/index.js";
import { budgetSummary, categoriesWithFigures } from "../budget_figures.js";
import { dashboardPage, noBudgetPage } from "../views/dashboard/show.js";
import { incomeModal } from "../views/budgets/income_modal.js";

const RECENT_COUNT = 8;

export class DashboardController extends ApplicationController {
  async show() {
    const month = currentMonth();
    const [budget, plaidItems, accounts, funds, unassignedCount] = await Promise.all([
      Budget.findByMonth(month),
      PlaidItem.all(),
      Account.all(),
      SinkingFund.all(),
      Transaction.unassignedCount(),
    ]);

    if (!budget) {
      this.render(noBudgetPage(month));
      return;
    }

    const [categories, incomeTransactions, latest] = await Promise.all([
      categoriesWithFigures(budget.id),
      Transaction.incomeForMonth(month),
      Transaction.latest(RECENT_COUNT),
    ]);
    const summary = budgetSummary({ budget, categories, incomeTransactions });
    const totalSpent = categories.reduce((sum, category) => sum + category.figures.spent, 0);

    // Only this month's categories name a transaction; any other id reads as unassigned.
    const namesById = new Map(categories.map((category) => [Number(category.id), category.name]));
    const recent = latest.map((tx) => ({
      ...tx,
      category_name: tx.budget_category_id == null ? null : (namesById.get(Number(tx.budget_category_id)) ?? null),
    }));

    this.render(
      dashboardPage({
        month,
        summary: { ...summary, totalSpent, remaining: summary.totalIncome - totalSpent },
        categories,
        recent,
        unassignedCount,
        plaidItems,
        syncableItems: plaidItems.filter((item) => item.proxy_external_id),
        accounts,
        funds,
      }),
    );

    document.getElementById("income-modal-btn")?.addEventListener("click", async () => {
      this.renderModal(incomeModal(month, await Transaction.incomeForMonth(month)));
    });
  }
}
