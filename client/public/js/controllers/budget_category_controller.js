import { Controller } from "@hotwired/stimulus";
import { formatCurrency } from "../../slabkit/slabkit.js";
import { BudgetCategory, Transaction } from "../mvc/models/index.js";
import { categoryDrawer, categoryDrawerError } from "../mvc/views/budgets/_category_row.js";
import { confirmDialog } from "../confirm_dialog.js";
import { navigate } from "../router.js";

// One category row of the budget page: the planned amount edited in place,
// the drawer of the category's transactions, and deleting the category.
export default class extends Controller {
  static targets = ["planned", "input", "drawer", "chevron"];
  static values = { id: Number, transactionsUrl: String };

  // Actions

  startEdit(event) {
    // The row around the amount has click actions of its own.
    event.stopPropagation();
    this.editing = true;
    this.plannedTarget.classList.add("hidden");
    this.inputTarget.classList.remove("hidden");
    this.inputTarget.focus();
    this.inputTarget.select();
  }

  cancelEdit() {
    this.editing = false;
    this.inputTarget.value = this.inputTarget.defaultValue;
    this.#showAmount({ focus: true });
  }

  /** Saves on Enter and on blur. The new amount shows at once; a failed write puts the old text back. */
  async saveEdit(event) {
    if (event.type === "keydown" && event.key !== "Enter") return;
    // Hiding the field after Enter or Escape blurs it: that blur saves nothing.
    if (!this.editing) return;
    this.editing = false;
    // The amount takes the focus back; the Enter must not press it again.
    if (event.type === "keydown") event.preventDefault();

    const typed = parseFloat(this.inputTarget.value);
    const planned = Number.isFinite(typed) ? typed : 0;
    const shown = this.plannedTarget.textContent;
    this.plannedTarget.textContent = formatCurrency(planned);
    // A blur leaves the focus where the user put it; Enter gives it back to the amount.
    this.#showAmount({ focus: event.type === "keydown" });
    try {
      await BudgetCategory.update(this.idValue, { planned_amount: planned });
      this.inputTarget.defaultValue = String(planned);
    } catch (error) {
      this.plannedTarget.textContent = shown;
      this.inputTarget.value = this.inputTarget.defaultValue;
      throw error;
    }
  }

  async toggleTransactions() {
    const open = !this.drawerTarget.classList.contains("hidden");
    if (!open) {
      // Read once per drawing of the page; reopening shows what was read.
      this.drawerFilled ??= this.#fillDrawer();
      await this.drawerFilled;
    }
    this.drawerTarget.classList.toggle("hidden", open);
    this.chevronTarget.classList.toggle("rotate-90", !open);
  }

  async destroy() {
    const name = this.element.querySelector("[data-category-name]")?.textContent.trim() || "this category";
    if (!(await confirmDialog(`Delete ${name}?`))) return;
    await BudgetCategory.destroy(this.idValue);
    navigate(location.pathname + location.search);
  }

  // Internal

  #showAmount({ focus = false } = {}) {
    this.inputTarget.classList.add("hidden");
    this.plannedTarget.classList.remove("hidden");
    if (focus) this.plannedTarget.focus();
  }

  async #fillDrawer() {
    try {
      this.drawerTarget.innerHTML = categoryDrawer(await Transaction.forBudgetCategory(this.idValue));
    } catch (error) {
      this.drawerTarget.innerHTML = categoryDrawerError(error?.message ?? String(error));
    }
  }
}
