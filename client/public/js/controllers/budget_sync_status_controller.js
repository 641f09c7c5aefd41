import { Controller } from "@hotwired/stimulus";
import { SYNC_STATUS, budgetSyncStatus } from "../budget_sync/budget_sync.js";
import { navigate } from "../router.js";
import { budgetSyncStatusBadge } from "../mvc/views/layouts/_budget_sync_status.js";

// The navigation's budget sync status: drawn anew with each status the runs
// publish; a click leads to the Data page, where sync is set up.
export default class extends Controller {
  // Lifecycle

  connect() {
    this.onStatus = (event) => this.#draw(event.detail);
    document.addEventListener(SYNC_STATUS, this.onStatus);
    this.#draw(budgetSyncStatus());
  }

  disconnect() {
    document.removeEventListener(SYNC_STATUS, this.onStatus);
  }

  // Actions

  open() {
    navigate("/data");
  }

  // Internal

  #draw(status) {
    this.element.innerHTML = budgetSyncStatusBadge(status);
  }
}
