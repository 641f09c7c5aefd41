import { Controller } from "@hotwired/stimulus";
import { formatCurrency } from "../../slabkit/slabkit.js";
import { BudgetCategory, Transaction } from "../mvc/models/index.js";
import { categoryFigures, summaryOfTotals } from "../mvc/budget_figures.js";
import { categoryDrawer, categoryDrawerError, leftAmount, spendingBar } from "../mvc/views/budgets/_category_row.js";
import { summaryGrid } from "../mvc/views/budgets/_summary_tiles.js";
import { confirmDialog } from "../confirm_dialog.js";
import { navigate } from "../router.js";

// The category rows of the budget page: the planned amount edited in place,
// the drawer of a category's transactions, and deleting the category. A month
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

  /** Clicks on a row: the planned amount opens its field, ✕ deletes, the name area opens the drawer. */
  click(event) {
    const row = rowOf(event.target);
    if (!row) return;
    if (event.target.closest(target("planned"))) return this.#startEdit(row);
    if (event.target.closest(target("delete"))) return this.#destroy(row);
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
   * Saves on Enter and on blur. The new amount and its figures show at once;
   * a failed write puts the old ones back. A blur leaves the focus where the
   * user put it; Enter gives it back to the amount.
   */
  async #saveEdit(row, { focus = false } = {}) {
    const input = part(row, "input");
    // Hiding the field after Enter or Escape blurs it: that blur saves nothing.
    if (!this.editing.has(input)) return;
    this.editing.delete(input);

    const typed = parseFloat(input.value);
    const amount = Number.isFinite(typed) ? typed : 0;
    const before = Number(row.dataset.planned);
    const save = {};
    this.latestSaves.set(row, save);
    this.#showPlanned(row, amount);
    showAmount(row, { focus });
    try {
      await BudgetCategory.update(categoryId(row), { planned_amount: amount });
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
    const figures = categoryFigures({ planned_amount: planned }, row.dataset.spent);
    part(row, "planned").textContent = formatCurrency(planned);
    part(row, "left").outerHTML = leftAmount(figures);
    part(row, "bar").innerHTML = spendingBar(row.querySelector("[data-category-name]").textContent, figures);
    if (this.hasSummaryTarget) {
      const totals = this.summaryTarget.dataset;
      const assigned = Number(totals.totalAssigned) - Number(row.dataset.planned) + planned;
      totals.totalAssigned = String(assigned);
      this.summaryTarget.innerHTML = summaryGrid(summaryOfTotals(Number(totals.totalIncome), assigned));
    }
    row.dataset.planned = String(planned);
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

  async #destroy(row) {
    const name = row.querySelector("[data-category-name]")?.textContent.trim() || "this category";
    if (!(await confirmDialog(`Delete ${name}?`))) return;
    await BudgetCategory.destroy(categoryId(row));
    navigate(location.pathname + location.search);
  }
}

const target = (name) => `[data-budget-category-target="${name}"]`;
const rowOf = (element) => element.closest("[data-category-id]");
const part = (row, name) => row.querySelector(target(name));
const categoryId = (row) => Number(row.dataset.categoryId);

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
