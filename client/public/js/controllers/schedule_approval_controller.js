import { Controller } from "@hotwired/stimulus";
import { navigate } from "../router.js";
import { approveOccurrence, skipOccurrence } from "../schedules/approval.js";

// The Approve and Skip buttons of the scheduled dates waiting at the top of
// the unassigned queue. Either redraws the page, which reads the queue afresh.
export default class extends Controller {
  // Actions

  approve(event) {
    this._decide(event.currentTarget, approveOccurrence);
  }

  skip(event) {
    this._decide(event.currentTarget, skipOccurrence);
  }

  // Internal

  async _decide(button, decide) {
    const buttons = button.closest("[data-posting-id]")?.querySelectorAll("button") ?? [];
    for (const each of buttons) each.disabled = true;
    try {
      await decide(Number(button.closest("[data-posting-id]").dataset.postingId));
    } catch (error) {
      for (const each of buttons) each.disabled = false;
      alert(`Could not save: ${error?.message ?? error}`);
      return;
    }
    navigate(location.pathname + location.search);
  }
}
