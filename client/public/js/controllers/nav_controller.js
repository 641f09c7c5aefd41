import { Controller } from "@hotwired/stimulus";

// Opens and closes the stacked menu of narrow windows. Following a link leaves
// the menu as it is; only the menu button closes it.
export default class extends Controller {
  static targets = ["menu"];

  // Actions

  toggle() {
    const hidden = this.menuTarget.classList.toggle("hidden");
    this.element.querySelector("[aria-expanded]")?.setAttribute("aria-expanded", String(!hidden));
  }
}
