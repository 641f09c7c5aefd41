import { Controller } from "@hotwired/stimulus";

// Hides the category field of the Add form for income. The select keeps its
// value while hidden and is still submitted.
export default class extends Controller {
  static targets = ["categoryField"];

  // Actions

  toggle(event) {
    this.categoryFieldTarget.classList.toggle("hidden", event.target.value === "income");
  }
}
