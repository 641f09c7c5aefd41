import { Controller } from "@hotwired/stimulus";
import { localToday } from "../schedules/recurrence.js";
import { unitOf } from "../mvc/views/schedules/form.js";

// Shows the schedule form's fields that its recurrence uses, and keeps its
// category choices to the month of the first date still to come.
export default class extends Controller {
  static targets = ["amountKind", "tolerance", "start", "frequency", "interval", "unit", "day", "ends", "categoryDate"];

  // Lifecycle

  connect() {
    this.update();
  }

  // Actions

  update() {
    const frequency = this.frequencyTarget.value;
    this.toleranceTarget.hidden = this.amountKindTarget.value !== "about";
    this.intervalTarget.hidden = frequency === "once";
    this.unitTarget.textContent = unitOf(frequency);
    this.dayTarget.hidden = frequency !== "month_day";
    this.endsTarget.hidden = frequency === "once";
    this._followStart();
  }

  // Internal

  // A schedule that started long ago takes its category from this month's.
  _followStart() {
    const start = this.startTarget.value;
    const today = localToday();
    const date = start && start > today ? start : today;
    if (this.categoryDateTarget.value === date) return;
    this.categoryDateTarget.value = date;
    this.categoryDateTarget.dispatchEvent(new Event("change"));
  }
}
