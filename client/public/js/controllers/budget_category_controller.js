import { Controller } from "@hotwired/stimulus";
import { formatCurrency } from "../../slabkit/slabkit.js";
import { BudgetCategory, Transaction } from "../mvc/models/index.js";
import { categoryDrawer, categoryDrawerError } from "../mvc/views/budgets/_category_row.js";
import { confirmDialog } from "../confirm_dialog.js";
import { navigate } from "../router.js";

// The category rows of the budget page: the planned amount edited in place,
// the drawer of a category's transactions, and deleting the category. A month
// has hundreds of rows, so one controller around them all takes their events
// as they bubble up, and each row only carries its category id
// (`data-category-id`) and its parts as targets.
export default class extends Controller {
  // Lifecycle

  connect() {
    // Drawer reads, one per row and drawing of the page, and the fields being edited.
    this.drawerReads = new WeakMap();
    this.editing = new WeakSet();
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
   * Saves on Enter and on blur. The new amount shows at once; a failed write puts the old text back.
   * A blur leaves the focus where the user put it; Enter gives it back to the amount.
   */
  async #saveEdit(row, { focus = false } = {}) {
    const input = part(row, "input");
    const planned = part(row, "planned");
    // Hiding the field after Enter or Escape blurs it: that blur saves nothing.
    if (!this.editing.has(input)) return;
    this.editing.delete(input);

    const typed = parseFloat(input.value);
    const amount = Number.isFinite(typed) ? typed : 0;
    const shown = planned.textContent;
    planned.textContent = formatCurrency(amount);
    showAmount(row, { focus });
    try {
      await BudgetCategory.update(categoryId(row), { planned_amount: amount });
      input.defaultValue = String(amount);
    } catch (error) {
      planned.textContent = shown;
      input.value = input.defaultValue;
      throw error;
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
