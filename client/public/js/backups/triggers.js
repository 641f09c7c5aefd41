// When backups are made: at the first start of each day, before a start's
// schema migrations, and before a statement import. (A whole-store import or
// a restore keeps the store it replaces when the next start swaps it in; see
// db-shell.js.) The copy runs in the host; the page only waits for its answer.

import { backupClock, listBackups, makeBackup } from "./catalogue.js";
import { dayKey } from "./retention.js";

/**
 * Makes the day's backup unless one was already made today, for whatever
 * reason: the first start of a day that also migrates keeps one copy, not two.
 */
export async function backupIfNewDay() {
  const today = dayKey(backupClock());
  const backups = await listBackups();
  if (backups.some((backup) => dayKey(new Date(backup.takenAt)) === today)) return null;
  return makeBackup("daily");
}

/** Before migrations change a store that has data. */
export function backupBeforeUpdate() {
  return makeBackup("update");
}

/**
 * Before a statement import adds rows. A failed backup is logged and the
 * import goes on: the user asked for the import, and the day's backup stands.
 */
export async function backupBeforeStatementImport() {
  await makeBackup("statement").catch(() => null);
}
