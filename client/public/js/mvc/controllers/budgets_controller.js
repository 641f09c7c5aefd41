// The monthly budget page: a month's groups, categories and figures.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { Budget, BudgetCategory, BudgetSetting, CategoryGroup, Transaction } from "../models/index.js";
import { counted, newStep } from "../../history/step.js";
import { cents } from "../../envelopes/envelope_figures.js";
import { budgetSummary, monthEnvelopes } from "../budget_figures.js";
import { currentUserId } from "../current_user.js";
import { addMonths, isMonthKey, nextMonth, previousMonth } from "../month_keys.js";
import { notFoundHtml } from "../../routes.js";
import { budgetPage } from "../views/budgets/show.js";
import { drawLater } from "../draw_later.js";
import { incomeModal } from "../views/budgets/income_modal.js";
import { redraw } from "../../router.js";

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
    const [{ categories, toAssignCarried, carryToAssign }, incomeTransactions] = await Promise.all([
      monthEnvelopes(budget.id, month),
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
      summary: budgetSummary({ budget, categories, incomeTransactions, toAssignCarried }),
      carryToAssign,
    });
    this.render(html);
    const cards = document.getElementById("budget-groups");
    if (cards) drawLater(cards, laterCards);

    document.getElementById("budget-month-select")?.addEventListener("change", (event) => {
      this.navigate(`/budgets/${event.target.value}`);
    });
    document.getElementById("carry-to-assign-switch")?.addEventListener("change", async (event) => {
      const on = event.target.checked;
      const step = newStep(`turn ${on ? "on" : "off"} carrying unassigned money to next month`);
      await BudgetSetting.setCarryToAssign(on, { step });
      await redraw();
    });
    document.getElementById("plan-targets-btn")?.addEventListener("click", () => this.#planTargets(budget.id, month));
    // The tiles are drawn again after each in-place edit, so the income tile's click is taken on their box.
    document.getElementById("budget-summary")?.addEventListener("click", async (event) => {
      if (!event.target.closest("#income-modal-btn")) return;
      this.renderModal(incomeModal(month, await Transaction.incomeForMonth(month)));
    });
  }

  /**
   * Plans every category with a target at its need this month, in one step;
   * read afresh, as amounts may have changed in place since the drawing.
   */
  async #planTargets(budgetId, month) {
    const { categories } = await monthEnvelopes(budgetId, month);
    const plans = categories
      .filter((category) => category.target && cents(category.target.need) !== cents(category.figures.planned))
      .map((category) => ({ id: Number(category.id), planned: category.target.need }));
    if (plans.length) {
      const step = newStep(`plan targets for ${counted(plans.length, "category", "categories")}`);
      await BudgetCategory.setPlannedAmounts(plans, { step });
    }
    await redraw();
  }
}
