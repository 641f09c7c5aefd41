// One sync run: bring in what other computers logged, send what this one
// changed, and now and then replace the log's start with a fresh snapshot.
// The host holds the keys and the change capture; this module only moves the
// encrypted texts and keeps the order the log needs.

import { SyncOfflineError } from "./sync_api.js";

// Entries since the snapshot before this computer uploads a new one.
export const COMPACT_AFTER = 500;
// A push refused as "behind" this often in one run gives up until the next run.
const MAX_BEHIND_ROUNDS = 8;

export const REMOVED_MESSAGE = "This computer was removed from the synced budget.";
export const SNAPSHOT_REQUIRED_MESSAGE =
  "This computer was away too long to catch up with the synced budget. " +
  "Stop syncing on this computer on the Data page, then join the budget again.";
export const LOCKED_MESSAGE =
  "This computer no longer holds the key of the synced budget. " +
  "Stop syncing on this computer on the Data page, then join the budget again.";

/**
 * Uploads `snapshot` ({ seq, uploadId, parts }) of the budget as this
 * device's; resolves once every part is in.
 */
export async function uploadSnapshot(api, { budgetId, deviceId }, { seq, uploadId, parts }) {
  for (let part = 0; part < parts.length; part++) {
    await api.uploadSnapshotPart(budgetId, { device: deviceId, seq, uploadId, part, parts: parts.length, data: parts[part] });
  }
}

/**
 * The runner over `host` (the store's budget_sync commands), `api` (the
 * backend calls). `publish(status)` hears each status: { state: "off" |
 * "syncing" | "synced" | "offline" | "error", syncedAt, message,
 * retryAfter, halted (this computer cannot sync until set up anew),
 * flaggedSplits }. `onChanged()` is awaited after a run that
 * changed rows of the store. Runs never overlap: one asked for while one
 * runs happens once after it.
 */
export function createSyncRunner({ host, api, publish = () => {}, onChanged = async () => {}, now = () => new Date() }) {
  let running = null;
  let again = false;
  // A condition this computer cannot sync past: a status that stays until reset().
  let halted = null;
  let current = { state: "off", syncedAt: null, message: null, retryAfter: null, flaggedSplits: 0 };
  // What the last run knew of the store's sync state.
  let known = { enabled: null };
  // The backend's snapshot of the budget, read once and kept up to date by uploads.
  let snapshotInfo = null;

  const show = (state, extra = {}) => {
    current = { ...current, state, message: null, retryAfter: null, halted: false, ...extra };
    publish(current);
  };

  function halt(message) {
    halted = message;
    show("error", { message, halted: true });
  }

  async function pull(sync) {
    for (;;) {
      const answer = await api.changes(sync.budgetId, { device: sync.deviceId, after: sync.lastSeq });
      sync.headSeq = Math.max(sync.headSeq, Number(answer.head) || 0);
      const entries = answer.entries ?? [];
      if (entries.length === 0) return;
      const applied = await host.apply(entries.map(({ seq, data }) => ({ seq, data })));
      // A host that did not move on would have the same entries sent again and again.
      if (!(applied.lastSeq > sync.lastSeq)) throw new Error("The synced changes could not be applied in order.");
      sync.lastSeq = applied.lastSeq;
      known.lastSeq = applied.lastSeq;
      sync.flaggedSplits = applied.flaggedSplits ?? sync.flaggedSplits;
      if (applied.changed) sync.changed = true;
      if (!answer.more) return;
    }
  }

  async function push(sync) {
    let behind = 0;
    for (;;) {
      const { entries = [] } = await host.outgoing();
      if (entries.length === 0) return;
      let answer;
      try {
        answer = await api.append(sync.budgetId, {
          device: sync.deviceId,
          after: sync.lastSeq,
          entries: entries.map(({ data }) => data),
        });
      } catch (error) {
        // Another computer logged first: take its entries in, then send ours after them.
        if (error?.code !== "behind" || ++behind > MAX_BEHIND_ROUNDS) throw error;
        await pull(sync);
        continue;
      }
      const last = entries.at(-1);
      const status = await host.sent({ batch: last.batch, part: last.part, head: answer.head });
      sync.lastSeq = Number(status?.lastSeq ?? answer.head);
      known.lastSeq = sync.lastSeq;
      sync.headSeq = Math.max(sync.headSeq, Number(answer.head));
      sync.pending = Number(status?.pending ?? 0);
    }
  }

  async function compact(sync) {
    if (sync.pending > 0) return;
    if (snapshotInfo?.budgetId !== sync.budgetId) {
      const { snapshotSeq = 0, snapshotParts = 0 } = await api.budget(sync.budgetId);
      snapshotInfo = { budgetId: sync.budgetId, snapshotSeq, snapshotParts };
    }
    const due = snapshotInfo.snapshotParts === 0 || sync.headSeq - snapshotInfo.snapshotSeq >= COMPACT_AFTER;
    if (!due) return;
    let snapshot;
    try {
      snapshot = await host.snapshot();
    } catch (error) {
      // Writes came in since the push; the next run sends them and tries again.
      console.warn("[budget-sync] no snapshot this time:", error?.message ?? error);
      return;
    }
    try {
      await uploadSnapshot(api, sync, snapshot);
    } catch (error) {
      // Another computer uploaded a newer snapshot meanwhile: read it again next time.
      if (error?.status !== 400) throw error;
      snapshotInfo = null;
      return;
    }
    snapshotInfo = { budgetId: sync.budgetId, snapshotSeq: snapshot.seq, snapshotParts: snapshot.parts.length };
  }

  async function fail(error) {
    if (error?.code === "device_removed") {
      await host.leave().catch((failure) => console.warn("[budget-sync] could not stop syncing:", failure?.message ?? failure));
      known = { enabled: false };
      return halt(error.message || REMOVED_MESSAGE);
    }
    if (error?.code === "snapshot_required") return halt(SNAPSHOT_REQUIRED_MESSAGE);
    if (error instanceof SyncOfflineError) return show("offline");
    const retryAfter = Number(error?.details?.retryAfter) || null;
    show("error", { message: error?.message ?? String(error), retryAfter });
  }

  async function runOnce() {
    if (halted) return show("error", { message: halted, halted: true });
    let status;
    try {
      status = await host.status();
    } catch (error) {
      return show("error", { message: error?.message ?? String(error) });
    }
    known = { ...status, enabled: Boolean(status?.enabled) };
    if (!known.enabled) return show("off", { flaggedSplits: 0 });
    if (status.locked) return halt(LOCKED_MESSAGE);
    const sync = {
      budgetId: status.budgetId,
      deviceId: status.deviceId,
      lastSeq: Number(status.lastSeq) || 0,
      headSeq: Number(status.lastSeq) || 0,
      pending: Number(status.pending) || 0,
      flaggedSplits: Number(status.flaggedSplits) || 0,
      changed: false,
    };
    show("syncing", { flaggedSplits: sync.flaggedSplits });
    try {
      await pull(sync);
      await push(sync);
      await compact(sync);
      show("synced", { syncedAt: now(), flaggedSplits: sync.flaggedSplits });
    } catch (error) {
      await fail(error);
    } finally {
      if (sync.changed) await onChanged();
    }
  }

  return {
    /** Runs now, or once more after the run under way; resolves when that run is over. */
    run() {
      if (running) {
        again = true;
        return running;
      }
      running = (async () => {
        try {
          do {
            again = false;
            await runOnce();
          } while (again);
        } finally {
          running = null;
        }
      })();
      return running;
    },
    /** The latest status published. */
    status: () => current,
    /** What the last run read of the store: { enabled, budgetId, deviceId, lastSeq, ... }; enabled null before any. */
    known: () => known,
    /** Whether this computer cannot sync until sync is set up anew. */
    halted: () => halted !== null,
    /** Forgets a halt and what was known, after sync was turned on or off here. */
    reset() {
      halted = null;
      snapshotInfo = null;
      known = { enabled: null };
    },
  };
}
