import { Controller } from "@hotwired/stimulus";

// Opens and closes the stacked menu of narrow windows. Following a link leaves
// the menu as it is; only the menu button closes it.
export default class extends Controller {
  static targets = ["menu"];

  // Actions

  toggle() {
    this.menuTarget.classList.toggle("hidden");
  }
}
