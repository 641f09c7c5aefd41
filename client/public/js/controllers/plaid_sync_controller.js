import { Controller } from "@hotwired/stimulus";
import { createClient } from "../proxy_client.js";
import { confirmCapability } from "../capability_confirm.js";
import { PlaidItem, Transaction } from "../mvc/models/index.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { syncFromDateModal } from "../mvc/views/accounts/sync_from_date_modal.js";
import { fetchStatus, syncFailedStatus, syncStatus } from "../mvc/views/accounts/_sync_status.js";
import { fetchConnectionRange, syncConnection } from "../plaid_sync.js";
import { SyncTally } from "../sync_result.js";
import { needsBilling } from "../billing_errors.js";
import { counted, newStep } from "../history/step.js";

// The backend's pages of changes and of a period hold up to this many transactions.
const PAGE_SIZE = 100;
// The call a sync makes beside every page, for its cost line.
const ACCOUNTS_READ = { capability: "get_accounts", purpose: "read the accounts" };

// A finished action draws its page again, which replaces this control; the
// control drawn in its place shows the result ({ path, html }) once.
let resultForPage = null;

// Bank sync buttons ("Sync All", "Sync Banks", "Sync") and the dialog that
// fetches a past period again. One action at a time per control, from the
// click on, so two runs never write the same transactions side by side.
export default class extends Controller {
  static values = { items: Array };

  #busy = false;

  // Lifecycle

  connect() {
    const result = resultForPage;
    resultForPage = null;
    if (result?.path === currentPath()) this.#showStatus(result.html);
  }

  // Actions

  async sync() {
    if (this.#busy) return;
    this.#busy = true;
    const button = this.#progressButton();
    const client = this.#client();
    try {
      const pages = { size: PAGE_SIZE, action: "sync", banks: this.itemsValue.length, alongside: ACCOUNTS_READ };
      if (!(await confirmCapability(client, "sync_transactions", { pages }))) {
        this.#busy = false;
        return;
      }
    } catch (error) {
      console.error("[plaid-sync] price query failed:", error);
      this.#showStatus(syncFailedStatus(messageOf(error)));
      this.#busy = false;
      return;
    }
    button.disabled = true;
    setLabel(button, "Syncing…");
    const path = currentPath();
    const tally = new SyncTally();
    // The whole run is one step of the history, whatever pages it takes.
    const step = newStep(`sync ${counted(this.itemsValue.length, "bank")}`, "sync");
    // A bank that fails is reported and the others still sync; only a
    // balance that has run out stops them all.
    for (const { proxy_external_id: externalId } of this.itemsValue) {
      try {
        const onMorePages = () => setLabel(button, "Syncing (more pages)…");
        await syncConnection(client, externalId, { tally, onMorePages, step });
        tally.bankDone();
      } catch (error) {
        console.error("[plaid-sync] sync failed:", error);
        if (needsBilling(error)) {
          loadPage("/billing");
          return;
        }
        tally.bankFailed(await institutionOf(externalId), messageOf(error));
      }
    }
    this.#redraw(path, syncStatus(tally));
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
      const pages = { size: PAGE_SIZE, action: "fetch", banks: this.itemsValue.length };
      if (!(await confirmCapability(client, "get_transactions", { pages }))) {
        this.#busy = false;
        return;
      }
      if (button) button.disabled = true;
      showStatus("Fetching…");
      const path = currentPath();
      const tally = new SyncTally();
      const endDate = utcDate(new Date());
      const step = newStep(`fetch bank transactions since ${startDate}`, "sync");
      for (const { proxy_external_id: externalId } of this.itemsValue) {
        await fetchConnectionRange(client, externalId, startDate, endDate, {
          tally,
          step,
          onProgress: (next, total) => showStatus(`Fetching… (${next} of ${total})`),
        });
        tally.bankDone();
      }
      await Transaction.deduplicateByNaturalKey({ step });
      document.getElementById("modal")?.replaceChildren();
      this.#redraw(path, fetchStatus(tally, startDate));
    } catch (error) {
      console.error("[plaid-sync] sync from date failed:", error);
      if (needsBilling(error)) {
        loadPage("/billing");
        return;
      }
      showStatus(`Error: ${messageOf(error)}`);
      if (button) button.disabled = false;
      this.#busy = false;
    }
  }

  // Internal

  #client() {
    return createClient();
  }

  // The first button (or submit input) of the control shows the progress.
  #progressButton() {
    return this.element.querySelector("button, input[type=submit]") ?? this.element;
  }

  // The page is drawn again, with what the action stored, when the user is
  // still on it; the control drawn in its place shows `html`.
  #redraw(path, html) {
    if (currentPath() !== path) return;
    resultForPage = { path, html };
    new ApplicationController().navigate(path);
  }

  #showStatus(html) {
    this.element.querySelector("[data-sync-status]")?.remove();
    this.element.insertAdjacentHTML("beforeend", html);
  }
}

const currentPath = () => location.pathname + location.search;

const messageOf = (error) => error?.message ?? String(error);

// The bank's name for the result line; a failing database must not hide the sync's own failure.
async function institutionOf(externalId) {
  const item = await PlaidItem.findByExternalId(externalId).catch(() => null);
  return item?.institution_name || "a bank";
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
