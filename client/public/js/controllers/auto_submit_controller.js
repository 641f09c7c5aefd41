import { Controller } from "@hotwired/stimulus";

// Submits its form on a change, or once typing pauses.
const DEBOUNCE_MS = 350;

export default class extends Controller {
  // Lifecycle

  disconnect() {
    this._cancel();
  }

  // Actions

  submit() {
    this._cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.element.requestSubmit();
    }, DEBOUNCE_MS);
  }

  submitNow() {
    this._cancel();
    this.element.requestSubmit();
  }

  // Internal

  _cancel() {
    clearTimeout(this.timer);
    this.timer = null;
  }
}
