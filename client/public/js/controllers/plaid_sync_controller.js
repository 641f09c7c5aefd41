import { Controller } from "@hotwired/stimulus";
import { createClient } from "../proxy_client.js";
import { confirmCapability } from "../capability_confirm.js";
import { Transaction } from "../mvc/models/transaction.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { syncFromDateModal } from "../mvc/views/accounts/sync_from_date_modal.js";
import { fetchConnectionRange, syncConnection } from "../plaid_sync.js";
import { needsBilling } from "../billing_errors.js";

// Bank sync buttons ("Sync All", "Sync Banks", "Sync") and the dialog that
// fetches a past period again. One action at a time per control, from the
// click on, so two runs never write the same transactions side by side.
export default class extends Controller {
  static values = { items: Array };

  #busy = false;

  // Actions

  async sync() {
    if (this.#busy) return;
    this.#busy = true;
    const button = this.#progressButton();
    const label = labelOf(button);
    try {
      const client = this.#client();
      if (!(await confirmCapability(client, "sync_transactions"))) {
        this.#busy = false;
        return;
      }
      button.disabled = true;
      setLabel(button, "Syncing…");
      for (const { proxy_external_id: externalId } of this.itemsValue) {
        await syncConnection(client, externalId, {
          onMorePages: () => setLabel(button, "Syncing (more pages)…"),
        });
      }
      loadPage("/accounts");
    } catch (error) {
      console.error("[plaid-sync] sync failed:", error);
      if (needsBilling(error)) {
        loadPage("/billing");
        return;
      }
      alert(`Sync failed: ${error?.message ?? error}`);
      button.disabled = false;
      setLabel(button, label);
      this.#busy = false;
    }
  }

  openSyncFromDate() {
    if (this.#busy) return;
    new ApplicationController().renderModal(syncFromDateModal(utcDate(oneYearAgo())));
    document.getElementById("sync-from-date-form")?.addEventListener("submit", (event) => {
      event.preventDefault();
      this.syncFromDate();
    });
  }

  async syncFromDate() {
    const startDate = document.getElementById("sync-from-date-input")?.value ?? "";
    if (this.#busy || !startDate) return;
    this.#busy = true;
    const button = document.getElementById("sync-from-date-submit");
    const status = document.getElementById("sync-from-date-status");
    const showStatus = (text) => {
      if (!status) return;
      status.textContent = text;
      status.classList.remove("hidden");
    };
    try {
      const client = this.#client();
      if (!(await confirmCapability(client, "get_transactions"))) {
        this.#busy = false;
        return;
      }
      if (button) button.disabled = true;
      showStatus("Fetching…");
      const endDate = utcDate(new Date());
      for (const { proxy_external_id: externalId } of this.itemsValue) {
        await fetchConnectionRange(client, externalId, startDate, endDate, {
          onProgress: (next, total) => showStatus(`Fetching… (${next} of ${total})`),
        });
      }
      await Transaction.deduplicateByNaturalKey();
      document.getElementById("modal")?.replaceChildren();
      loadPage("/accounts");
    } catch (error) {
      console.error("[plaid-sync] sync from date failed:", error);
      if (needsBilling(error)) {
        loadPage("/billing");
        return;
      }
      showStatus(`Error: ${error?.message ?? error}`);
      if (button) button.disabled = false;
      this.#busy = false;
    }
  }

  // Internal

  #client() {
    return createClient({ baseUrl: localStorage.getItem("zelk_base_url") ?? "" });
  }

  // The first button (or submit input) of the control shows the progress.
  #progressButton() {
    return this.element.querySelector("button, input[type=submit]") ?? this.element;
  }
}

const labelOf = (button) => (button instanceof HTMLInputElement ? button.value : button.textContent);

// A label set again unchanged would still be drawn again, once a page.
function setLabel(button, text) {
  if (labelOf(button) === text) return;
  if (button instanceof HTMLInputElement) button.value = text;
  else button.textContent = text;
}

// A new page: the application starts again on that route.
function loadPage(path) {
  location.href = path;
}

function oneYearAgo() {
  const date = new Date();
  date.setUTCFullYear(date.getUTCFullYear() - 1);
  return date;
}

function utcDate(date) {
  return date.toISOString().slice(0, 10);
}
