import { Controller } from "@hotwired/stimulus";
import { categoryFigures } from "../mvc/budget_figures.js";
import { draggedAmount } from "../envelopes/money_moves.js";
import { openCoverDialog, openMoveDialog } from "../mvc/controllers/money_moves.js";

// Moving money on the budget page: a row's ⇄ and "Cover overspending" open
// their dialogs, and a planned amount dragged onto another row opens "Move
// money" from the one to the other. It sits beside the budget-category
// controller on the element around all rows, taking their events as they
// bubble up. Drags carry their own data type, so other drags on the page
// (reordering rows) are left to their own handlers.
export const MONEY_TYPE = "application/x-tallyfern-money";

export default class extends Controller {
  static values = { budgetId: Number, month: String };

  connect() {
    this.dragFrom = null;
    this.dropRow = null;
  }

  click(event) {
    const row = rowOf(event.target);
    if (!row) return;
    if (event.target.closest(target("move"))) {
      return openMoveDialog({ ...this.#month(), fromId: categoryId(row) });
    }
    if (event.target.closest(target("cover"))) {
      return openCoverDialog({ ...this.#month(), categoryId: categoryId(row) });
    }
  }

  dragstart(event) {
    const row = rowOf(event.target);
    if (!row || !event.target.closest?.(target("source"))) return;
    this.dragFrom = row;
    event.dataTransfer.setData(MONEY_TYPE, String(categoryId(row)));
    event.dataTransfer.effectAllowed = "move";
  }

  dragover(event) {
    const row = this.#dropTarget(event);
    if (!row) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    this.#markDrop(row);
  }

  dragleave(event) {
    const row = rowOf(event.target);
    if (row && row === this.dropRow && !row.contains(event.relatedTarget)) this.#markDrop(null);
  }

  drop(event) {
    const row = this.#dropTarget(event);
    if (!row) return;
    event.preventDefault();
    const from = this.dragFrom;
    this.#endDrag();
    openMoveDialog({ ...this.#month(), fromId: categoryId(from), toId: categoryId(row), amount: draggedAmount(rowFigures(from)) });
  }

  dragend() {
    this.#endDrag();
  }

  // Internal

  #month() {
    return { budgetId: this.budgetIdValue, month: this.monthValue };
  }

  // The row under a drag of money, when it is another row than the dragged one.
  #dropTarget(event) {
    if (!this.dragFrom || !event.dataTransfer?.types?.includes(MONEY_TYPE)) return null;
    const row = rowOf(event.target);
    return row && row !== this.dragFrom ? row : null;
  }

  #markDrop(row) {
    if (this.dropRow === row) return;
    this.dropRow?.removeAttribute("data-money-drop");
    this.dropRow = row;
    row?.setAttribute("data-money-drop", "");
  }

  #endDrag() {
    this.#markDrop(null);
    this.dragFrom = null;
  }
}

const target = (name) => `[data-money-move-target="${name}"]`;
const rowOf = (element) => element?.closest?.("[data-category-id]") ?? null;
const categoryId = (row) => Number(row.dataset.categoryId);
const rowFigures = (row) =>
  categoryFigures({ planned_amount: row.dataset.planned, rolls_over: row.dataset.rollsOver }, row.dataset.spent, row.dataset.carried);
