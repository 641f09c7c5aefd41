// The navigation's budget sync status, drawn by the "budget-sync-status" behaviour.

import { escape } from "../../../../slabkit/slabkit.js";

const SYNC_DOTS = {
  syncing: "bg-yellow-400 animate-pulse",
  synced: "bg-green-400",
  offline: "bg-gray-400",
  error: "bg-red-500",
};

/**
 * The navigation's word on budget sync for `status` (see
 * budget_sync/sync_run.js): "Synced" with the time, "Syncing…", "Offline"
 * or "Sync error" with the reason in its title and for screen readers;
 * nothing when sync is off. Between the widths where the links crowd the
 * bar (768 to 1150 pixels) only the dot shows; the words stay for screen readers.
 */
export function budgetSyncStatusBadge(status, { timeZone } = {}) {
  const words = syncWords(status, timeZone);
  if (!words) return "";
  const { label, title, detail } = words;
  return (
    `<button type="button" data-action="budget-sync-status#open" data-budget-sync-state="${escape(status.state)}" ` +
    `title="${escape(title)}" class="flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded px-1 py-1 text-xs text-gray-300 hover:text-yellow-400">` +
    `<span aria-hidden="true" class="inline-block h-2 w-2 shrink-0 rounded-full ${SYNC_DOTS[status.state]}"></span>` +
    `<span data-budget-sync-label class="md:sr-only min-[1150px]:not-sr-only">${escape(label)}</span>` +
    (detail ? `<span class="sr-only">: ${escape(detail)}</span>` : "") +
    `</button>`
  );
}

function syncWords(status, timeZone) {
  switch (status?.state) {
    case "syncing":
      return { label: "Syncing…", title: "Syncing this budget with your other computers" };
    case "synced": {
      if (!status.syncedAt) return { label: "Synced", title: "Synced with your other computers" };
      const time = new Intl.DateTimeFormat("en-US", { timeStyle: "short", timeZone }).format(new Date(status.syncedAt));
      return { label: `Synced ${time}`, title: `Last synced at ${time}` };
    }
    case "offline":
      return {
        label: "Offline",
        title: "Offline: the sync server cannot be reached. Your changes are kept and sent once it can.",
      };
    case "error": {
      const reason = status.message || "Sync failed.";
      return { label: "Sync error", title: `Sync error: ${reason}`, detail: reason };
    }
    default:
      return null;
  }
}
