// Creating, editing and deleting budget categories, and copying a month's
// categories from the month before.

import { ApplicationController } from "./application_controller.js";
import { currentMonth, monthLabel } from "../views/shared/_helpers.js";
import { Budget, BudgetCategory, CategoryGroup } from "../models/index.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { currentUserId } from "../current_user.js";
import { isMonthKey, monthKeyOf } from "../month_keys.js";
import { notFoundHtml } from "../../routes.js";
import { focusName, onSubmit } from "./_form_submit.js";
import { newCategoryModal } from "../views/budget_categories/new.js";
import { nothingToCopyNotice } from "../views/budget_categories/copy_from.js";
import { navigate } from "../../router.js";
import { categoryMissingPage, editCategoryPage } from "../views/budget_categories/edit.js";
import { transactions } from "./budget_category_transactions.js";
import { counted, newStep } from "../../history/step.js";
import { TARGET_KINDS } from "../../envelopes/envelope_figures.js";

export class BudgetCategoriesController extends ApplicationController {
  async new({ budget_id: budgetId, category_group_id: groupId }) {
    const [groups, budget] = await Promise.all([CategoryGroup.all(), Budget.find(budgetId)]);
    const returnPath = budgetPath(budget);

    this.renderModal(
      newCategoryModal({ budgetId: parseInt(budgetId, 10), groupId: parseInt(groupId, 10), groups }),
      { onClose: () => this.navigate(returnPath) },
    );
    const form = document.getElementById("new-category-form");
    focusName(form);
    onSubmit(form, async (data) => {
      const attrs = categoryAttrs(data);
      const budget = parseInt(data.get("budget_id"), 10);
      const position = await BudgetCategory.positionForNew(budget, attrs.category_group_id);
      await BudgetCategory.create(
        // New categories roll over; those of a store's earlier builds stay as they were.
        { ...attrs, budget_id: budget, position, rolls_over: 1 },
        { step: newStep(`add category ${attrs.name}`) },
      );
      document.getElementById("modal").replaceChildren();
      this.navigate(returnPath);
    });
  }

  async edit({ id }) {
    const [category, groups] = await Promise.all([BudgetCategory.find(id), CategoryGroup.all()]);
    if (!category) {
      this.render(categoryMissingPage());
      return;
    }
    const budget = await Budget.find(category.budget_id);
    const returnPath = budgetPath(budget);

    this.render(editCategoryPage({ category, groups, returnPath, cancelPath: budget ? returnPath : "/budgets" }));
    const form = document.getElementById("edit-category-form");
    focusName(form);
    bindTargetChoices(form);
    onSubmit(form, async (data) => {
      const attrs = { ...categoryAttrs(data), ...envelopeAttrs(data) };
      await BudgetCategory.update(category.id, attrs, { step: newStep(`edit category ${attrs.name}`) });
      this.navigate(returnPath);
    });
    document.getElementById("delete-category-btn").addEventListener("click", async () => {
      if (!(await confirmDialog(`Delete "${category.name}"?`))) return;
      await BudgetCategory.destroy(category.id, { step: newStep(`delete category ${category.name}`) });
      this.navigate(returnPath);
    });
  }

  /**
   * Copies every category of `from_month`'s budget into `month`'s, then shows
   * `month`; when `from_month` has none, the page says so above the budget.
   */
  async copyFrom({ month, from_month: fromMonth }) {
    // A month that is no month key would get a budget no page ever shows.
    if (!isMonthKey(month)) {
      this.render(notFoundHtml(location.pathname + location.search));
      return;
    }
    const source = await Budget.findByMonth(fromMonth);
    const categories = source ? await BudgetCategory.forBudget(source.id) : [];
    const step = newStep(`copy ${counted(categories.length, "category", "categories")} from ${monthLabel(fromMonth)}`);
    const target = await Budget.findOrCreateForMonth(month, currentUserId(), { step });
    if (categories.length > 0) {
      await BudgetCategory.copyFromBudget(source.id, target.id, { step });
      this.navigate(`/budgets/${month}`);
      return;
    }
    await navigate(`/budgets/${month}`);
    // Drawn into the budget page just shown; the next drawing of the page drops it.
    this.mainContent.insertAdjacentHTML("afterbegin", nothingToCopyNotice(fromMonth));
  }

  /** Every transaction counted in the category (its own module). */
  transactions(params) {
    return transactions.call(this, params);
  }
}

// Internal

/** The budget page of a budget's month; the current month when the budget is unknown. */
function budgetPath(budget) {
  return `/budgets/${budget ? monthKeyOf(budget.month) : currentMonth()}`;
}

/**
 * The edit page's roll-over and target fields. A target needs its kind and
 * an amount (and a date when it is by a date); anything less is no target.
 * A balance target needs roll-over.
 */
function envelopeAttrs(data) {
  const rollsOver = data.get("rolls_over") === "1";
  const amount = parseFloat(data.get("target_amount"));
  const date = String(data.get("target_date") ?? "");
  let kind = String(data.get("target_kind") ?? "");
  if (!TARGET_KINDS.includes(kind) || !Number.isFinite(amount)) kind = "";
  if (kind === "by_date" && !/^\d{4}-\d{2}-\d{2}$/.test(date)) kind = "";
  if (kind === "balance" && !rollsOver) kind = "";
  return {
    rolls_over: rollsOver ? 1 : 0,
    target_kind: kind || null,
    target_amount: kind ? amount : null,
    target_date: kind === "by_date" ? date : null,
  };
}

// "Have a balance of" is a choice only while the category rolls over.
function bindTargetChoices(form) {
  const rollsOver = form.elements.rolls_over;
  const kind = form.elements.target_kind;
  const balance = kind?.querySelector('option[value="balance"]');
  if (!rollsOver || !balance) return;
  rollsOver.addEventListener("change", () => {
    balance.disabled = !rollsOver.checked;
    if (!rollsOver.checked && kind.value === "balance") kind.value = "";
  });
}

/**
 * The category fields of a submitted form. The new-category form carries
 * category_group_id twice (hidden field, then the select): the last one, the
 * user's choice, wins.
 */
function categoryAttrs(data) {
  const planned = parseFloat(data.get("planned_amount"));
  return {
    name: data.get("name"),
    emoji: data.get("emoji") || null,
    planned_amount: Number.isFinite(planned) ? planned : 0,
    category_group_id: parseInt(data.getAll("category_group_id").at(-1), 10),
  };
}
