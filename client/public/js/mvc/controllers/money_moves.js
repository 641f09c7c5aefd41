// The budget page's money moves: the "Move money" and "Cover overspending"
// dialogs, from the month as the store holds it when a dialog opens (a
// planned amount may have been edited in place since the page was drawn).
// Each move is one write and one undo step; the month is drawn again after it.

import { ApplicationController } from "./application_controller.js";
import { Budget, BudgetCategory, Transaction } from "../models/index.js";
import { budgetSummary, monthEnvelopes } from "../budget_figures.js";
import { newStep } from "../../history/step.js";
import { redraw } from "../../router.js";
import { formatCurrency } from "../views/shared/_helpers.js";
import {
  coverLabel,
  coverSources,
  moveLabel,
  moveProblem,
  shortfallOf,
  typedMoveAmount,
} from "../../envelopes/money_moves.js";
import { COVER_FORM_ID, MOVE_FORM_ID, coverModal, moveMoneyModal, showDialogError } from "../views/budgets/move_money_modal.js";

const GONE = "This category is no longer in the month. Close the dialog to see the month again.";

/** The month's categories with their figures, and its To Assign. */
async function readMonth(budgetId, month) {
  const [budget, envelopes, incomeTransactions] = await Promise.all([
    Budget.find(budgetId),
    monthEnvelopes(budgetId, month),
    Transaction.incomeForMonth(month),
  ]);
  const { toAssign } = budgetSummary({ budget, categories: envelopes.categories, incomeTransactions, toAssignCarried: envelopes.toAssignCarried });
  return { categories: envelopes.categories, toAssign };
}

const byId = (categories, id) => categories.find((category) => Number(category.id) === Number(id)) ?? null;

function closeDialog() {
  document.getElementById("modal")?.replaceChildren();
}

/**
 * Opens "Move money" for the month of budget `budgetId`; `fromId`, `toId`
 * choose the categories (null for none); `amount` fills the amount.
 */
export async function openMoveDialog({ budgetId, month, fromId = null, toId = null, amount = null }) {
  const { categories } = await readMonth(budgetId, month);
  new ApplicationController().renderModal(moveMoneyModal({ month, categories, fromId, toId, amount }));
  const form = document.getElementById(MOVE_FORM_ID);
  const amountField = form.elements.amount;
  // Typing replaces a filled-in amount, as in the row's own field.
  amountField.focus();
  amountField.select();

  let busy = false;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (busy) return;
    const amount = typedMoveAmount(amountField.value);
    const from = byId(categories, form.elements.from_id.value || null);
    const to = byId(categories, form.elements.to_id.value || null);
    const problem = moveProblem(from, to, amount);
    showDialogError(problem);
    if (problem) return;
    busy = true;
    try {
      const moved = await BudgetCategory.movePlanned(
        { fromId: Number(from.id), toId: Number(to.id), amount },
        { step: newStep(moveLabel(from, to, amount)) },
      );
      if (!moved) {
        // The store changed since the dialog read it: say why with what it holds now.
        const now = await readMonth(budgetId, month);
        showDialogError(moveProblem(byId(now.categories, from.id), byId(now.categories, to.id), amount) ?? GONE);
        return;
      }
      closeDialog();
      await redraw();
    } finally {
      busy = false;
    }
  });
}

/** Opens "Cover overspending" for category `categoryId` of the month of budget `budgetId`. */
export async function openCoverDialog({ budgetId, month, categoryId }) {
  const { categories, toAssign } = await readMonth(budgetId, month);
  const overspent = byId(categories, categoryId);
  if (!overspent || shortfallOf(overspent.figures) === 0) {
    // Covered meanwhile (or gone): the month as it is now.
    await redraw();
    return;
  }
  const shortfall = shortfallOf(overspent.figures);
  const sources = coverSources(categories, overspent, toAssign);
  new ApplicationController().renderModal(coverModal({ overspent, shortfall, sources }));
  const form = document.getElementById(COVER_FORM_ID);
  (form.querySelector('input[name="source"]:checked') ?? form.querySelector('[type="submit"]')).focus();

  let busy = false;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const picked = form.querySelector('input[name="source"]:checked')?.value;
    const source = sources.find((each) => (each.id === null ? "to_assign" : String(each.id)) === picked);
    if (busy || !source?.enough) return;
    busy = true;
    try {
      const step = newStep(coverLabel(overspent, source.id === null ? null : source, shortfall));
      const done =
        source.id === null
          ? await BudgetCategory.raisePlanned(Number(overspent.id), shortfall, { step })
          : await BudgetCategory.movePlanned({ fromId: source.id, toId: Number(overspent.id), amount: shortfall }, { step });
      if (!done) {
        showDialogError(source.id === null ? GONE : `${source.name} can no longer give ${formatCurrency(shortfall)}: close the dialog and try again.`);
        return;
      }
      closeDialog();
      await redraw();
    } finally {
      busy = false;
    }
  });
}
