// Budget sync for this page load: one runner and one schedule over the open
// store, the status the navigation shows, and the redraw after another
// computer's changes came in.

import { DB_URL } from "../db-shell.js";
import { onStoreWritten } from "../db.js";
import { createClient, resolveShellProxyBaseUrl } from "../proxy_client.js";
import { redraw } from "../router.js";
import { sessionEnded } from "../session_ended.js";
import { BudgetSyncStore } from "../vendor/shell-bindings.js";
import { createSyncApi } from "./sync_api.js";
import { createSyncRunner } from "./sync_run.js";
import { createSyncScheduler } from "./scheduler.js";

/** Fired on the document with each new status; `detail` is the status (see sync_run.js). */
export const SYNC_STATUS = "budget-sync:status";

// What a computer is called in the budget's list when its own name is unknown.
export const DEVICE_NAME = "Tallyfern on Linux";
const MOST_NAME_CHARACTERS = 100;

/** "Tallyfern on <the computer's name>", as the host tells it; never rejects. */
export async function deviceName() {
  try {
    const { computerName } = await syncHost().status();
    if (computerName) return `Tallyfern on ${computerName}`.slice(0, MOST_NAME_CHARACTERS);
  } catch (error) {
    console.warn("[budget-sync] could not read the computer's name:", error?.message ?? error);
  }
  return DEVICE_NAME;
}

// While the user is in a dialog or a field the page is not drawn anew under them.
const BUSY_RECHECK_MS = 1500;

let parts = null;
let available = false;

/** The store's budget_sync commands. */
export const syncHost = () => BudgetSyncStore.get(DB_URL);

/** The backend calls, over the session of this page. */
export function syncApi() {
  return pieces().api;
}

/**
 * Has the host record the store's writes from now on, when it syncs. Called
 * once the store is migrated, before anything else writes; never rejects.
 */
export async function startBudgetSync() {
  try {
    await syncHost().start();
    available = true;
  } catch (error) {
    console.warn("[budget-sync] could not start:", error?.message ?? error);
  }
}

/** Starts the runs, once the session is there to reach the backend with; not where the host could not start sync. */
export function scheduleBudgetSync() {
  if (!available) return;
  const { scheduler } = pieces();
  onStoreWritten(() => scheduler.changed());
  // Back on the network, what waited goes at once rather than at the next period.
  window.addEventListener("online", () => scheduler.runNow());
  scheduler.start().catch((error) => console.warn("[budget-sync] the first run failed:", error?.message ?? error));
}

/** The latest status, for a view drawn between two runs. */
export const budgetSyncStatus = () => (parts ? parts.runner.status() : { state: "off" });

/** A run now; resolves when it is over. */
export const syncNow = () => pieces().scheduler.runNow();

/** After sync was turned on or off on this computer: start afresh and run. */
export function syncSetUpChanged() {
  const { runner, scheduler } = pieces();
  scheduler.release();
  runner.reset();
  return scheduler.runNow();
}

// Internal

function pieces() {
  if (parts) return parts;
  const client = createClient();
  const api = createSyncApi({ baseUrl: resolveShellProxyBaseUrl(), auth: client.auth, onSessionEnded: sessionEnded });
  const runner = createSyncRunner({
    host: syncHost(),
    api,
    publish: (status) => document.dispatchEvent(new CustomEvent(SYNC_STATUS, { detail: status })),
    onChanged: redrawWhenIdle,
  });
  parts = { api, runner, scheduler: createSyncScheduler({ runner, api }) };
  return parts;
}

let redrawWaiting = false;

function redrawWhenIdle() {
  if (redrawWaiting) return;
  const attempt = async () => {
    const busy = document.querySelector("#modal > *") || document.activeElement?.matches?.("input, textarea, select");
    if (busy) {
      setTimeout(attempt, BUSY_RECHECK_MS);
      return;
    }
    redrawWaiting = false;
    await redraw().catch((error) => console.warn("[budget-sync] could not draw the page again:", error?.message ?? error));
  };
  redrawWaiting = true;
  attempt();
}
