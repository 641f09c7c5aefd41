// The monthly budget page: a month's groups, categories and figures.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { Budget, CategoryGroup, Transaction } from "../models/index.js";
import { budgetSummary, categoriesWithFigures } from "../budget_figures.js";
import { currentUserId } from "../current_user.js";
import { addMonths, isMonthKey, nextMonth, previousMonth } from "../month_keys.js";
import { notFoundHtml } from "../../routes.js";
import { budgetPage } from "../views/budgets/show.js";
import { drawLater } from "../draw_later.js";
import { incomeModal } from "../views/budgets/income_modal.js";

export class BudgetsController extends ApplicationController {
  async current() {
    this.navigate(`/budgets/${currentMonth()}`);
  }

  /** Draws `month`, creating its budget the first time the month is shown. */
  async show({ month }) {
    // Anything but a month key would store a budget no month ever finds again.
    if (!isMonthKey(month)) {
      this.render(notFoundHtml(`/budgets/${month}`));
      return;
    }

    const [budget, groups] = await Promise.all([
      Budget.findOrCreateForMonth(month, currentUserId()),
      CategoryGroup.all(),
    ]);
    const [categories, incomeTransactions] = await Promise.all([
      categoriesWithFigures(budget.id),
      Transaction.incomeForMonth(month),
    ]);

    const { html, laterCards } = budgetPage({
      month,
      previous: previousMonth(month),
      next: nextMonth(month),
      monthOptions: Array.from({ length: 10 }, (_, i) => addMonths(month, i - 6)).map((key) => [key, key === month]),
      budget,
      groups,
      categories,
      summary: budgetSummary({ budget, categories, incomeTransactions }),
    });
    this.render(html);
    const cards = document.getElementById("budget-groups");
    if (cards) drawLater(cards, laterCards);

    document.getElementById("budget-month-select")?.addEventListener("change", (event) => {
      this.navigate(`/budgets/${event.target.value}`);
    });
    // The tiles are drawn again after each in-place edit, so the income tile's click is taken on their box.
    document.getElementById("budget-summary")?.addEventListener("click", async (event) => {
      if (!event.target.closest("#income-modal-btn")) return;
      this.renderModal(incomeModal(month, await Transaction.incomeForMonth(month)));
    });
  }
}
