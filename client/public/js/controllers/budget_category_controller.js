import { Controller } from "@hotwired/stimulus";
// The router before the page-controller base: the page controllers it loads
// extend that base, which must not be halfway through loading then.
import { navigate, redraw } from "../router.js";
import { formatCurrency } from "../../slabkit/slabkit.js";
import { BudgetCategory, Transaction } from "../mvc/models/index.js";
import { categoryFigures, summaryOfTotals } from "../mvc/budget_figures.js";
import {
  categoryDrawer,
  categoryDrawerError,
  coverLine,
  groupTotalsRow,
  leftAmount,
  spendingBar,
  targetNote,
} from "../mvc/views/budgets/_category_row.js";
import { cents, figureTotals } from "../envelopes/envelope_figures.js";
import {
  SHEET_COVER_ID,
  SHEET_DELETE_ID,
  SHEET_FORM_ID,
  SHEET_MOVE_DOWN_ID,
  SHEET_MOVE_ID,
  SHEET_MOVE_UP_ID,
  categorySheet,
} from "../mvc/views/budgets/_category_sheet.js";
import { openCoverDialog, openMoveDialog } from "../mvc/controllers/money_moves.js";
import { summaryGrid } from "../mvc/views/budgets/_summary_tiles.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { confirmDialog } from "../confirm_dialog.js";
import { newStep } from "../history/step.js";

// The category rows of the budget page: the planned amount edited in place,
// the drawer of a category's transactions, deleting the category, and, for
// narrow windows that hide the amount and ✎ ✕, the category's sheet. A month
// has hundreds of rows, so one controller around them all takes their events
// as they bubble up, and each row only carries its category id
// (`data-category-id`) and its parts as targets. The month's tiles are a
// target too: a new planned amount moves them at once.
export default class extends Controller {
  static targets = ["summary"];

  // Lifecycle

  connect() {
    // Drawer reads, one per row and drawing of the page, and the fields being edited.
    this.drawerReads = new WeakMap();
    this.editing = new WeakSet();
    // The latest save of each row: a failed save puts its row back only while no later one followed it.
    this.latestSaves = new WeakMap();
  }

  // Actions

  /** Clicks on a row: the planned amount opens its field, ✕ deletes, ⋯ opens the sheet, the name area opens the drawer. */
  click(event) {
    const row = rowOf(event.target);
    if (!row) return;
    if (event.target.closest(target("planned"))) return this.#startEdit(row);
    if (event.target.closest(target("delete"))) return this.#destroy(row);
    if (event.target.closest(target("actions"))) return this.#openSheet(row);
    if (event.target.closest(target("toggle"))) return this.#toggleTransactions(row);
  }

  keydown(event) {
    const row = rowOf(event.target);
    if (!row) return;
    if (event.target.matches(target("input"))) {
      if (event.key === "Enter") {
        // The amount takes the focus back; the Enter must not press it again.
        event.preventDefault();
        return this.#saveEdit(row, { focus: true });
      }
      if (event.key === "Escape") return this.#cancelEdit(row);
      return;
    }
    if (event.key === "Enter" && event.target.matches(target("toggle"))) return this.#toggleTransactions(row);
  }

  /** The row's "Roll over" box turns the category's roll-over on or off, and the month is drawn again. */
  async change(event) {
    const row = rowOf(event.target);
    if (!row || !event.target.matches(target("rollsOver"))) return;
    const on = event.target.checked;
    const step = newStep(`turn roll-over ${on ? "on" : "off"} for ${categoryName(row)}`);
    try {
      await BudgetCategory.update(categoryId(row), { rolls_over: on ? 1 : 0 }, { step });
    } catch (error) {
      event.target.checked = !on;
      throw error;
    }
    await redraw();
  }

  /** Leaving the planned amount's field saves it. */
  focusout(event) {
    const row = rowOf(event.target);
    if (row && event.target.matches(target("input"))) return this.#saveEdit(row);
  }

  // Internal

  #startEdit(row) {
    const input = part(row, "input");
    this.editing.add(input);
    part(row, "planned").classList.add("hidden");
    input.classList.remove("hidden");
    input.focus();
    input.select();
  }

  #cancelEdit(row) {
    const input = part(row, "input");
    this.editing.delete(input);
    input.value = input.defaultValue;
    showAmount(row, { focus: true });
  }

  /**
   * Saves on Enter and on blur. A blur leaves the focus where the user put
   * it; Enter gives it back to the amount.
   */
  async #saveEdit(row, { focus = false } = {}) {
    const input = part(row, "input");
    // Hiding the field after Enter or Escape blurs it: that blur saves nothing.
    if (!this.editing.has(input)) return;
    this.editing.delete(input);
    showAmount(row, { focus });
    await this.#savePlanned(row, typedAmount(input.value));
  }

  /**
   * Stores a row's new planned amount, from its field or its sheet. The
   * amount and its figures show at once; a failed write puts the old ones back.
   */
  async #savePlanned(row, amount) {
    const input = part(row, "input");
    const before = Number(row.dataset.planned);
    const save = {};
    this.latestSaves.set(row, save);
    this.#showPlanned(row, amount);
    input.value = String(amount);
    try {
      const step = newStep(`set ${categoryName(row)} planned to ${formatCurrency(amount)}`);
      await BudgetCategory.update(categoryId(row), { planned_amount: amount }, { step });
      input.defaultValue = String(amount);
    } catch (error) {
      if (this.latestSaves.get(row) === save) {
        this.#showPlanned(row, before);
        input.value = input.defaultValue;
      }
      throw error;
    }
  }

  /**
   * Draws a row's planned amount with what follows from it: the row's left
   * amount and bar, and the tiles. The figures come from the amounts the row
   * and the tiles carry, as the page's first drawing worked them out.
   */
  #showPlanned(row, planned) {
    const figures = rowFigures(row, planned);
    const before = Number(row.dataset.planned);
    part(row, "planned").textContent = formatCurrency(planned);
    part(row, "left").outerHTML = leftAmount(figures);
    row.querySelector("[data-cover-line]").outerHTML = coverLine(figures, categoryName(row));
    part(row, "bar").innerHTML = spendingBar(row.querySelector("[data-category-name]").textContent, figures);
    const note = part(row, "targetNote");
    if (note && row.dataset.need !== undefined) {
      const stillNeeded = Math.max(0, cents(Number(row.dataset.need) - planned));
      note.innerHTML = targetNote({ stillNeeded, met: stillNeeded === 0 });
    }
    row.dataset.planned = String(planned);
    const totals = row.closest("section")?.querySelector("[data-group-totals]");
    if (totals) {
      const rows = [...row.closest("section").querySelectorAll("[data-category-id]")];
      totals.outerHTML = groupTotalsRow(figureTotals(rows.map((each) => rowFigures(each))));
    }
    if (this.hasSummaryTarget) {
      const box = this.summaryTarget.dataset;
      const assigned = Number(box.totalAssigned) - before + planned;
      box.totalAssigned = String(assigned);
      box.totalAvailable = String(Number(box.totalAvailable) - before + planned);
      this.summaryTarget.innerHTML = summaryGrid(
        summaryOfTotals(Number(box.totalIncome), assigned, Number(box.toAssignCarried)),
        { spent: Number(box.totalSpent), available: Number(box.totalAvailable) },
      );
    }
  }

  async #toggleTransactions(row) {
    const drawer = part(row, "drawer");
    const open = !drawer.classList.contains("hidden");
    if (!open) {
      // Read once per drawing of the page; reopening shows what was read.
      if (!this.drawerReads.has(row)) this.drawerReads.set(row, fillDrawer(drawer, categoryId(row)));
      await this.drawerReads.get(row);
    }
    drawer.classList.toggle("hidden", open);
    part(row, "chevron").classList.toggle("rotate-90", !open);
  }

  /** Asks, deletes and draws the month again; answers whether the category went. */
  async #destroy(row) {
    const name = row.querySelector("[data-category-name]")?.textContent.trim() || "this category";
    if (!(await confirmDialog(`Delete ${name}?`))) return false;
    await BudgetCategory.destroy(categoryId(row), { step: newStep(`delete category ${name}`) });
    await navigate(location.pathname + location.search);
    return true;
  }

  /**
   * The row's sheet in the modal host, outside this controller's element, so
   * its form and its Delete are wired here. Saving closes it first: the focus
   * goes back to the row's ⋯ while the row shows the new figures. Its Edit is
   * a link that closes it on the way. Its move buttons press the row's own,
   * hidden in narrow windows, which the budget-order controller takes.
   */
  #openSheet(row) {
    const category = {
      id: categoryId(row),
      name: row.querySelector("[data-category-name]").textContent,
      emoji: row.querySelector("[data-category-emoji]")?.textContent ?? "",
    };
    const moveButton = (direction) => row.querySelector(`[data-budget-order-target="${direction}"]`);
    const moves = { up: moveButton("up")?.disabled === false, down: moveButton("down")?.disabled === false };
    new ApplicationController().renderModal(categorySheet(category, rowFigures(row), moves));
    const form = document.getElementById(SHEET_FORM_ID);
    // Typing replaces the amount, as in the row's own field.
    form.elements.planned_amount.focus();
    form.elements.planned_amount.select();
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      const amount = typedAmount(form.elements.planned_amount.value);
      closeSheet();
      this.#savePlanned(row, amount);
    });
    for (const [id, direction] of [[SHEET_MOVE_UP_ID, "up"], [SHEET_MOVE_DOWN_ID, "down"]]) {
      document.getElementById(id).addEventListener("click", () => {
        closeSheet();
        moveButton(direction)?.click();
      });
    }
    // The month's budget and key are the money-move controller's values on the same element.
    const month = { budgetId: Number(this.element.dataset.moneyMoveBudgetIdValue), month: this.element.dataset.moneyMoveMonthValue };
    document.getElementById(SHEET_MOVE_ID).addEventListener("click", () => openMoveDialog({ ...month, fromId: category.id }));
    document.getElementById(SHEET_COVER_ID)?.addEventListener("click", () => openCoverDialog({ ...month, categoryId: category.id }));
    document.getElementById(SHEET_DELETE_ID).addEventListener("click", async () => {
      // The sheet stays over the month drawn again, until the row is gone from it.
      if (await this.#destroy(row)) closeSheet();
    });
  }
}

const target = (name) => `[data-budget-category-target="${name}"]`;
const rowOf = (element) => element.closest("[data-category-id]");
const part = (row, name) => row.querySelector(target(name));
const categoryId = (row) => Number(row.dataset.categoryId);
const categoryName = (row) => row.querySelector("[data-category-name]")?.textContent.trim() || "a category";
const rowFigures = (row, planned = row.dataset.planned) =>
  categoryFigures({ planned_amount: planned, rolls_over: row.dataset.rollsOver }, row.dataset.spent, row.dataset.carried);

/** The amount typed in a planned amount's field; 0 when it is no number. */
function typedAmount(text) {
  const typed = parseFloat(text);
  return Number.isFinite(typed) ? typed : 0;
}

function closeSheet() {
  document.getElementById("modal")?.replaceChildren();
}

function showAmount(row, { focus = false } = {}) {
  part(row, "input").classList.add("hidden");
  part(row, "planned").classList.remove("hidden");
  if (focus) part(row, "planned").focus();
}

async function fillDrawer(drawer, id) {
  try {
    drawer.innerHTML = categoryDrawer(await Transaction.forBudgetCategory(id));
  } catch (error) {
    drawer.innerHTML = categoryDrawerError(error?.message ?? String(error));
  }
}
