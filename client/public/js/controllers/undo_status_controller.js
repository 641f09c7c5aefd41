import { Controller } from "@hotwired/stimulus";
import { STEP_RECORDED } from "../history/step.js";
import { HISTORY_APPLIED, nextSteps, redoLatest, undoLatest } from "../history/undo_history.js";
import { undoStatusLine } from "../mvc/views/shared/_undo_status.js";

// The status line under the navigation: it names the step Ctrl+Z would take
// back, says what the last undo or redo did, and offers both as buttons.
export default class extends Controller {
  // Lifecycle

  connect() {
    this.message = null;
    this.onRecorded = (event) => this.#show(`Undo: ${event.detail.label}`);
    this.onApplied = (event) => this.#show(event.detail.message);
    this.onFocus = () => this.#show(this.message);
    document.addEventListener(STEP_RECORDED, this.onRecorded);
    document.addEventListener(HISTORY_APPLIED, this.onApplied);
    // Another window may have changed the history meanwhile.
    window.addEventListener("focus", this.onFocus);
    this.#show(null);
  }

  disconnect() {
    document.removeEventListener(STEP_RECORDED, this.onRecorded);
    document.removeEventListener(HISTORY_APPLIED, this.onApplied);
    window.removeEventListener("focus", this.onFocus);
  }

  // Actions

  undo() {
    return undoLatest();
  }

  redo() {
    return redoLatest();
  }

  // Internal

  async #show(message) {
    this.message = message;
    const shown = {};
    this.latest = shown;
    let steps = { undo: null, redo: null };
    try {
      steps = await nextSteps();
    } catch (error) {
      console.warn("[undo-status] cannot read the undo history:", error?.message ?? error);
    }
    // A later call has drawn a newer state.
    if (this.latest !== shown) return;
    const text = message ?? (steps.undo ? `Undo: ${steps.undo.label}` : null);
    this.element.innerHTML = undoStatusLine({ text, ...steps });
  }
}
