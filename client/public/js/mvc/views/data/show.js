// The data page: one card to save the whole database file, one to restore one,
// and one listing the backups the app keeps. Each card is an instance of the
// "data" behaviour.

import { alertBox, cardWithHeader, escape, pageHeader } from "../../../../slabkit/slabkit.js";
import { budgetSyncCards } from "./_budget_sync.js";

/**
 * The page. `result` says what the import staged before the reload did (see
 * importResult); `backups` are the kept backups, newest first ({ name,
 * takenAt, label, size }; see backups/catalogue.js), or null when they could
 * not be read; `sync` what the budget sync cards show (see _budget_sync.js),
 * or null to leave them out.
 */
export function dataPage({ result = null, backups = [], sync = null } = {}) {
  const exportCard = cardWithHeader(
    "Export Database",
    `<div data-controller="data">` +
      `<p class="mb-4 text-sm text-gray-600">Downloads a copy of your local SQLite database. Keep it as a backup or open it in any SQLite-compatible tool.</p>` +
      `<button type="button" class="btn-primary" data-data-target="downloadBtn" data-action="data#download">Download tallyfern.sqlite3</button>` +
      `<div class="mt-3 flex min-h-[1.25rem] min-w-0 flex-wrap items-center gap-x-3 gap-y-2 text-sm" role="status" data-data-target="exportStatus"></div>` +
      `</div>`,
  );
  const importCard = cardWithHeader(
    "Import Database",
    `<div data-controller="data">` +
      `<p class="mb-1 text-sm text-gray-600">Replaces your current data with a previously exported <code class="rounded bg-stone-100 px-1">.sqlite3</code> file.</p>` +
      `<p class="mb-4 text-sm text-gray-600">Your current data is kept as a backup below. The app will reload automatically after import.</p>` +
      `<input type="file" accept=".sqlite3,.db" class="hidden" data-data-target="fileInput" data-action="change->data#onFileChange">` +
      `<div class="mb-4 flex min-w-0 flex-wrap items-center gap-3">` +
      `<button type="button" class="btn-secondary" data-action="data#pickFile">Choose File</button>` +
      `<span class="min-w-0 break-all text-sm text-gray-600" data-data-target="fileName">No file chosen</span></div>` +
      `<button type="button" class="btn-danger disabled:cursor-not-allowed disabled:opacity-50" data-data-target="importBtn" data-action="data#import" disabled>Import &amp; Reload</button>` +
      `<p class="mt-3 min-h-[1.25rem] break-words text-sm text-red-600" role="status" data-data-target="importStatus"></p>` +
      `</div>`,
  );
  const notice = result ? `<div id="import-result">${importResult(result)}</div>` : "";
  return (
    pageHeader("Save Data") +
    `<div class="grid max-w-3xl gap-6">${notice}${exportCard}${importCard}${sync ? budgetSyncCards(sync) : ""}${backupsCard(backups)}</div>`
  );
}

/** The export card's line once the file is saved: where it went, and a way to see it. */
export function savedLine(shown) {
  return (
    `<span class="min-w-0 break-all">Saved to <code class="rounded bg-stone-100 px-1" data-saved-path>${escape(shown)}</code></span>` +
    `<button type="button" class="btn-secondary" data-action="data#showSaved">Show in Folder</button>`
  );
}

/** The export card's line after a failure; `message` is plain text. */
export function exportProblem(message) {
  return `<span class="min-w-0 break-words text-red-600">${escape(message)}</span>`;
}

/** "Dec 18, 2026, 1:40 PM" for a time in milliseconds since 1970. */
export function takenAtLabel(takenAt) {
  return new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short" }).format(new Date(takenAt));
}

// Internal

function backupsCard(backups) {
  const intro =
    `<p class="mb-4 text-sm text-gray-600">Copies of your data, made when the app first starts each day and before ` +
    `each import or update. The app keeps one for each of the last 7 days, 4 weeks and 12 months.</p>`;
  if (!backups) {
    return cardWithHeader("Backups", `<p class="text-sm text-red-600" id="no-backups">The backups could not be read.</p>`);
  }
  if (backups.length === 0) {
    return cardWithHeader("Backups", intro + `<p class="text-sm text-gray-600" id="no-backups">No backup yet.</p>`);
  }
  const rows = backups.map(backupRow).join("");
  return cardWithHeader(
    "Backups",
    `<div data-controller="data" id="backups">${intro}` +
      `<ul class="divide-y divide-gray-200 border-y border-gray-200" aria-label="Backups">${rows}</ul>` +
      `<p class="mt-3 min-h-[1.25rem] break-words text-sm text-red-600" role="status" data-data-target="restoreStatus"></p>` +
      `</div>`,
  );
}

function backupRow({ name, takenAt, label, size }) {
  const when = takenAtLabel(takenAt);
  return (
    `<li class="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 py-3" data-backup="${escape(name)}">` +
    `<div class="min-w-0"><div class="font-semibold text-gray-900" data-taken-at>${escape(when)}</div>` +
    `<div class="text-sm text-gray-600"><span data-reason>${escape(label)}</span> · <span data-size>${escape(sizeLabel(size))}</span></div></div>` +
    `<button type="button" class="btn-secondary" data-action="data#restore" data-data-name-param="${escape(name)}" ` +
    `data-data-taken-at-param="${escape(takenAt)}" aria-label="Restore the backup of ${escape(when)}">Restore…</button>` +
    `</li>`
  );
}

/**
 * What the import staged before the reload did. `result` is the note the data
 * page left ({ kind: "import", file } or { kind: "restore" }) with the
 * backend's outcome ({ applied, keptBackup } or { applied: false, problem })
 * and, once applied, the store's `contents` ({ transactions, months, budgets }).
 */
function importResult(result) {
  if (!result.applied) {
    const what = { restore: "The backup", join: "The synced budget" }[result.kind] ?? escape(result.file ?? "The chosen file");
    return alertBox(
      `<strong>Nothing was imported.</strong> ${what} is not a usable Tallyfern database (${escape(result.problem)}). Your current data was kept.`,
      { color: "red" },
    );
  }
  const holds = contentsLabel(result.contents);
  if (result.kind === "join") {
    const back = result.keptBackup ? " The data this computer had before is kept as a backup below." : "";
    return alertBox(`<strong>Joined the synced budget:</strong> ${holds}.${back}`, { color: "green" });
  }
  if (result.kind === "restore") {
    const back = result.keptBackup ? " The data you had before restoring is kept as a backup below, so you can switch back the same way." : "";
    return alertBox(`<strong>Backup restored:</strong> ${holds}.${back}`, { color: "green" });
  }
  const back = result.keptBackup ? " Your previous data is kept as a backup below: to go back to it, restore it." : "";
  return alertBox(`<strong>Imported ${escape(result.file ?? "the file")}:</strong> ${holds}.${back}`, { color: "green" });
}

// "412 transactions over 14 months and 6 monthly budgets".
function contentsLabel({ transactions, months, budgets }) {
  const spread = transactions > 0 ? `${count(transactions, "transaction")} over ${count(months, "month")}` : "no transactions";
  return `${spread} and ${budgets > 0 ? count(budgets, "monthly budget") : "no monthly budgets"}`;
}

function count(n, noun) {
  return `${n.toLocaleString("en-US")} ${noun}${n === 1 ? "" : "s"}`;
}

function sizeLabel(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
