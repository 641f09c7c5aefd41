import { Controller } from "@hotwired/stimulus";

// Keeps the split dialog's "remaining" text and its save button in step with
// the amounts typed.
export default class extends Controller {
  static targets = ["rows", "row", "amount", "remaining", "submit"];
  static values = { total: Number };

  // Lifecycle

  connect() {
    this.validate();
  }

  // Actions

  validate() {
    const entered = this.amountTargets.reduce((sum, input) => sum + (parseFloat(input.value) || 0), 0);
    const difference = roundCents(this.totalValue - entered);
    const matches = Math.abs(difference) < 0.005;
    const remaining = this.remainingTarget;
    if (entered === 0) {
      remaining.textContent = "";
    } else if (matches) {
      remaining.textContent = "✓ Amounts match";
    } else if (difference > 0) {
      remaining.textContent = `$${difference.toFixed(2)} remaining`;
    } else {
      remaining.textContent = `$${Math.abs(difference).toFixed(2)} over`;
    }
    remaining.classList.toggle("text-green-700", entered !== 0 && matches);
    remaining.classList.toggle("text-red-600", entered !== 0 && !matches);
    this.submitTarget.disabled = !matches;
  }

  addRow() {
    const row = this.rowTargets[0].cloneNode(true);
    row.querySelector("select").value = "";
    row.querySelector("input").value = "";
    this.rowTargets[this.rowTargets.length - 1].after(row);
    this.validate();
  }

  removeRow(event) {
    if (this.rowTargets.length <= 2) return;
    event.currentTarget.closest('[data-split-form-target="row"]').remove();
    this.validate();
  }
}

/** Rounds to cents, halves toward positive infinity. */
export function roundCents(value) {
  return Math.round(value * 100) / 100;
}
