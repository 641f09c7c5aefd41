import { Controller } from "@hotwired/stimulus";

// Opens and closes the stacked menu of narrow windows. The open menu pushes
// the page down, so choosing a section in it closes it: a link followed by
// pointer or by Enter (which clicks it) alike. The section shortcuts close it
// from the keyboard module.
export default class extends Controller {
  static targets = ["menu"];

  // Lifecycle

  connect() {
    this.closeOnChoice = (event) => this.#closeOnChoice(event);
    this.element.addEventListener("click", this.closeOnChoice);
  }

  disconnect() {
    this.element.removeEventListener("click", this.closeOnChoice);
  }

  // Actions

  toggle() {
    this.#show(this.menuTarget.classList.contains("hidden"));
  }

  // Internal

  #closeOnChoice(event) {
    if (this.menuTarget.classList.contains("hidden")) return;
    if (!(event.target instanceof Element) || !event.target.closest("[data-navigate]")) return;
    // The chosen link is hidden with the menu; the focus goes on into the section.
    const focusWasInMenu = this.menuTarget.contains(document.activeElement);
    this.#show(false);
    if (focusWasInMenu) document.getElementById("main-content")?.focus();
  }

  #show(open) {
    this.menuTarget.classList.toggle("hidden", !open);
    this.element.querySelector("[aria-expanded]")?.setAttribute("aria-expanded", String(open));
  }
}
