import { Controller } from "@hotwired/stimulus";
import { createMonthFromPrevious, monthCategoryChoices, monthOfDate } from "../mvc/month_categories.js";
import { entryCategoryField } from "../mvc/views/transactions/new_transaction.js";

// Keeps the Add form's category choices to the month of its Date field: a
// transaction's spending counts in its category's month, so only that month's
// categories may be chosen. The rest of the form is never redrawn, so what the
// user typed stays.
export default class extends Controller {
  static targets = ["date", "choices", "error"];

  // Lifecycle

  connect() {
    // The page is drawn with the choices of the date it starts with.
    this.month = monthOfDate(this.dateTarget.value);
    this.drawing = 0;
  }

  // Actions

  showMonth() {
    const month = monthOfDate(this.dateTarget.value);
    if (month === this.month) return;
    this.month = month;
    this.clearError();
    this._draw(() => monthCategoryChoices(month));
  }

  createMonth(event) {
    const button = event.currentTarget;
    button.disabled = true;
    button.textContent = "Creating…";
    const month = this.month;
    this._draw(() => createMonthFromPrevious(month));
  }

  clearError() {
    this.errorTarget.textContent = "";
    this.errorTarget.hidden = true;
  }

  // Internal

  // Dates change faster than choices are read: only the newest read is drawn.
  async _draw(read) {
    const drawing = ++this.drawing;
    const choices = await read();
    if (drawing !== this.drawing) return;
    this.choicesTarget.innerHTML = entryCategoryField(choices, this._chosen());
  }

  // The chosen category as its group and name, which carry over to another month.
  _chosen() {
    const option = this.choicesTarget.querySelector("select")?.selectedOptions[0];
    if (!option?.value || !(option.parentElement instanceof HTMLOptGroupElement)) return null;
    return { group: option.parentElement.label, name: option.textContent };
  }
}
