// Setting budget sync up on this computer: making the open budget a synced
// one, or replacing this computer's store with a synced budget it joins.

import { uploadSnapshot } from "./sync_run.js";

export const MIN_PASSPHRASE_LENGTH = 10;
export const NO_SNAPSHOT_MESSAGE =
  "This budget has no copy to join from yet. Open Tallyfern on the computer that syncs it, wait until it says Synced, then try again.";
const SNAPSHOT_CHANGED_MESSAGE = "The synced budget kept changing while it was read. Try again in a moment.";
// A new snapshot may land while the parts are read; its parts do not fit the old ones.
const SNAPSHOT_READS = 3;

/** Why the two passphrases cannot be used, or null when they can. */
export function passphraseProblem(passphrase, repeated) {
  if (passphrase.length < MIN_PASSPHRASE_LENGTH) {
    return `The sync passphrase needs at least ${MIN_PASSPHRASE_LENGTH} characters.`;
  }
  if (passphrase !== repeated) return "The two passphrases are not the same. Type the same passphrase twice.";
  return null;
}

/**
 * Makes the open budget a synced one: a key locked by `passphrase`, the
 * budget on the backend with this computer as its first device, sync on in
 * the store, and the first snapshot uploaded. Resolves to { recoveryKey,
 * uploaded } (uploaded false when the snapshot is left to the next sync run);
 * rejects with the sentence of the host or the backend.
 */
export async function createSyncedBudget({ host, api, passphrase, deviceName }) {
  const { keyEnvelope, recoveryKey } = await host.create(passphrase);
  const { budgetId, device } = await api.createBudget({ keyEnvelope, deviceName });
  await host.enable({ budgetId, deviceId: device.id, deviceNumber: device.number });
  try {
    await uploadSnapshot(api, { budgetId, deviceId: device.id }, await host.snapshot());
    return { recoveryKey, uploaded: true };
  } catch (error) {
    // Sync is on by now; the recovery key must be shown whatever else fails.
    console.warn("[budget-sync] the first snapshot waits for the next run:", error?.message ?? error);
    return { recoveryKey, uploaded: false };
  }
}

/**
 * Stages the synced budget `budgetId` to replace this computer's store at the
 * next start. `secret` (passphrase or recovery key) must open its key, else
 * this rejects with the host's sentence and nothing changed; `confirm()` is
 * asked after that and may cancel ({ cancelled: true }). Resolves to
 * { staged: true }.
 */
export async function joinSyncedBudget({ host, api, budgetId, secret, deviceName, confirm }) {
  const budget = await api.budget(budgetId);
  if (!(budget.snapshotParts > 0)) throw new Error(NO_SNAPSHOT_MESSAGE);
  await host.unlock({ budgetId, keyEnvelope: budget.keyEnvelope, secret });
  if (!(await confirm())) return { cancelled: true };
  const { device } = await api.addDevice(budgetId, deviceName);
  try {
    const { seq, parts } = await readSnapshot(api, budgetId);
    await host.join({ budgetId, deviceId: device.id, deviceNumber: device.number, snapshotSeq: seq, parts });
    return { staged: true };
  } catch (error) {
    // A device that never synced would stay in the list on every computer.
    await api.removeDevice(budgetId, device.id).catch(() => {});
    throw error;
  }
}

// Every part of one snapshot: { seq, parts: [base64] }.
async function readSnapshot(api, budgetId) {
  for (let attempt = 0; attempt < SNAPSHOT_READS; attempt++) {
    const first = await api.snapshotPart(budgetId, 0);
    const parts = [first.data];
    let same = true;
    for (let part = 1; part < first.parts && same; part++) {
      const next = await api.snapshotPart(budgetId, part);
      same = next.seq === first.seq && next.parts === first.parts;
      parts.push(next.data);
    }
    if (same) return { seq: first.seq, parts };
  }
  throw new Error(SNAPSHOT_CHANGED_MESSAGE);
}
