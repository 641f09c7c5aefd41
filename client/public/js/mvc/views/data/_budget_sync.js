// The data page's budget sync cards: setting sync up (a new synced budget,
// or joining one) while it is off, the budget's computers while it is on.
// Each card is an instance of the "budget-sync" behaviour. Device names and
// every sentence of the host or the backend are escaped where they enter.

import { alertBox, cardWithHeader, escape } from "../../../../slabkit/slabkit.js";
import { MIN_PASSPHRASE_LENGTH } from "../../../budget_sync/setup.js";
import { splitFlagsNotice } from "../shared/_split_flags.js";

const STATUS_LINE = "mt-3 min-h-[1.25rem] break-words text-sm text-red-600";

/**
 * The cards for `sync`: { status (the host's budget sync status, or null),
 * problem (why the status could not be read), notice (why this computer
 * stopped syncing, or null), devices, devicesProblem, budgets,
 * budgetsProblem }.
 */
export function budgetSyncCards(sync) {
  const notice = sync.notice ? alertBox(`<strong>Sync stopped.</strong> ${escape(sync.notice)}`, { color: "red" }) : "";
  if (!sync.status) {
    return cardWithHeader(
      "Sync this budget",
      `<p class="text-sm text-red-600" id="budget-sync-unavailable">Budget sync is not available: ${escape(sync.problem ?? "unknown reason")}</p>`,
    );
  }
  if (sync.status.enabled) return notice + syncedCard(sync);
  return notice + createCard() + joinCard(sync);
}

/** The recovery key, shown once right after the budget became a synced one. */
export function recoveryKeyPanel(recoveryKey, { uploaded = true } = {}) {
  const later = uploaded
    ? ""
    : `<p class="mt-2 text-sm">The first copy of the budget could not be sent yet; it is sent with the next sync.</p>`;
  return alertBox(
    `<div id="budget-sync-recovery" role="region" aria-label="Recovery key">` +
      `<p class="font-bold">This budget now syncs. Keep its recovery key:</p>` +
      `<p class="mt-1 select-all break-words rounded bg-white px-2 py-1 font-mono text-base font-bold tracking-wide" data-recovery-key>${escape(recoveryKey)}</p>` +
      `<p class="mt-2 text-sm">It is shown only now, never again. Write it down and keep it somewhere safe: ` +
      `if the sync passphrase is ever lost, this key is the only way to open the synced budget on another computer.</p>` +
      later +
      `<button type="button" class="btn-primary mt-3" data-action="budget-sync#keptKey">I have kept it</button>` +
      `</div>`,
    { color: "yellow" },
  );
}

// Internal

function createCard() {
  const field = (name, label, autocomplete) =>
    `<label class="sk-field"><span class="label">${label}</span>` +
    `<input class="input" type="password" name="${name}" autocomplete="${autocomplete}" required minlength="${MIN_PASSPHRASE_LENGTH}"></label>`;
  return cardWithHeader(
    "Sync this budget",
    `<div data-controller="budget-sync" id="budget-sync-create">` +
      `<p class="mb-4 text-sm text-gray-600">Keep this budget on several computers. Changes are locked with your sync passphrase ` +
      `before they leave this computer: the sync server never sees names or amounts. ` +
      `Choose a passphrase of at least ${MIN_PASSPHRASE_LENGTH} characters; you need it on each computer you add.</p>` +
      `<form class="grid max-w-md gap-3" data-budget-sync-target="createForm" data-action="submit->budget-sync#create" novalidate>` +
      field("passphrase", "Sync passphrase", "new-password") +
      field("repeated", "Type it again", "new-password") +
      `<div><button type="submit" class="btn-primary disabled:opacity-50" data-budget-sync-target="createButton">Sync this budget</button></div>` +
      `</form>` +
      `<p class="${STATUS_LINE}" role="status" data-budget-sync-target="status"></p>` +
      `<div data-budget-sync-target="recovery"></div>` +
      `</div>`,
  );
}

function joinCard({ budgets, budgetsProblem }) {
  const intro =
    `<p class="mb-4 text-sm text-gray-600">Use a budget you already sync from another computer. Joining replaces all data ` +
    `on this computer with that budget; your current data is kept as a backup first.</p>`;
  let body;
  if (!budgets) {
    body = `<p class="text-sm text-red-600" id="synced-budgets-problem">Your synced budgets could not be read: ${escape(budgetsProblem ?? "unknown reason")}</p>`;
  } else if (budgets.length === 0) {
    body = `<p class="text-sm text-gray-600" id="no-synced-budgets">Your account has no synced budget yet.</p>`;
  } else {
    body = `<ul class="divide-y divide-gray-200 border-y border-gray-200" aria-label="Synced budgets">${budgets.map(budgetRow).join("")}</ul>`;
  }
  return cardWithHeader(
    "Join a synced budget",
    `<div data-controller="budget-sync" id="budget-sync-join">${intro}${body}<p class="${STATUS_LINE}" role="status" data-budget-sync-target="status"></p></div>`,
  );
}

function budgetRow({ budgetId, createdAt, headSeq, devices }) {
  const made = dateLabel(createdAt);
  const computers = Number(devices) === 1 ? "1 computer" : `${Number(devices) || 0} computers`;
  const changes = `${(Number(headSeq) || 0).toLocaleString("en-US")} changes`;
  return (
    `<li class="py-3" data-synced-budget="${escape(budgetId)}">` +
    `<div class="font-semibold text-gray-900">Synced budget of ${escape(made)}</div>` +
    `<div class="text-sm text-gray-600">${escape(computers)} · ${escape(changes)}</div>` +
    `<form class="mt-2 flex min-w-0 flex-wrap items-center gap-2" data-action="submit->budget-sync#join" data-budget-id="${escape(budgetId)}">` +
    `<input class="input min-w-0 flex-1 sm:max-w-xs" type="password" name="secret" autocomplete="off" required ` +
    `aria-label="Passphrase or recovery key of the budget of ${escape(made)}" placeholder="Passphrase or recovery key">` +
    `<button type="submit" class="btn-danger disabled:opacity-50">Join…</button>` +
    `</form></li>`
  );
}

function syncedCard({ status, devices, devicesProblem }) {
  const locked = status.locked
    ? `<p class="mb-3 text-sm font-semibold text-red-600">This computer no longer holds the key of this budget, so it cannot sync. ` +
      `Stop syncing here, then join the budget again.</p>`
    : "";
  let list;
  if (!devices) {
    list = `<p class="text-sm text-red-600" id="sync-devices-problem">The computers of this budget could not be read: ${escape(devicesProblem ?? "unknown reason")}</p>`;
  } else {
    const rows = devices.filter((device) => !device.removed).map((device) => deviceRow(device, status.deviceId)).join("");
    list = `<ul class="divide-y divide-gray-200 border-y border-gray-200" aria-label="Computers syncing this budget">${rows}</ul>`;
  }
  const waiting = Number(status.pending) > 0 ? ` ${escape(String(status.pending))} changes wait to be sent.` : "";
  return (
    splitFlagsNotice(Number(status.flaggedSplits) || 0) +
    cardWithHeader(
      "Sync this budget",
      `<div data-controller="budget-sync" id="budget-sync-devices">` +
        `<p class="mb-4 text-sm text-gray-600">This budget syncs with your other computers, end-to-end encrypted.${waiting}</p>` +
        locked +
        list +
        `<div class="mt-4"><button type="button" class="btn-secondary disabled:opacity-50" data-action="budget-sync#leave">Stop syncing on this computer</button></div>` +
        `<p class="${STATUS_LINE}" role="status" data-budget-sync-target="status"></p>` +
        `</div>`,
    )
  );
}

function deviceRow({ id, name, lastSeenAt }, ownId) {
  const own = id === ownId;
  const seen = lastSeenAt ? `Last synced ${escape(dateLabel(lastSeenAt, true))}` : "Not synced yet";
  const action = own
    ? `<span class="sk-badge sk-badge--green" data-this-computer>This computer</span>`
    : `<button type="button" class="btn-secondary" data-action="budget-sync#removeDevice" data-device-id="${escape(id)}" ` +
      `data-device-name="${escape(name)}" aria-label="Remove ${escape(name)}">Remove</button>`;
  return (
    `<li class="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 py-3" data-sync-device="${escape(id)}">` +
    `<div class="min-w-0"><div class="break-words font-semibold text-gray-900" data-device-name>${escape(name)}</div>` +
    `<div class="text-sm text-gray-600">${seen}</div></div>${action}</li>`
  );
}

function dateLabel(text, withTime = false) {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return String(text ?? "");
  return new Intl.DateTimeFormat("en-US", withTime ? { dateStyle: "medium", timeStyle: "short" } : { dateStyle: "medium" }).format(date);
}
