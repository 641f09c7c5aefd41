// The copy of the store that the last import replaced. The database backend
// keeps it in the app data directory at the swap; the data page shows it and
// can put it back through the same staged import.

import { BACKUP_FILE, PENDING_IMPORT_FILE } from "./db-shell.js";

const shell = () => import("./vendor/shell-bindings.js");

/** The kept backup as { keptAt (milliseconds since 1970), size (bytes) }, or null when there is none. */
export async function findBackup() {
  const sh = await shell();
  const path = await sh.join(await sh.appDataDir(), BACKUP_FILE);
  if (!(await sh.exists(path))) return null;
  const { size, mtime } = await sh.stat(path);
  return { keptAt: mtime, size };
}

/**
 * Stages a copy of the kept backup as the import of the next start. The
 * backup itself stays until the swap keeps the store it replaces in its
 * place, so restoring can be undone the same way.
 */
export async function stageBackup() {
  const sh = await shell();
  const dir = await sh.appDataDir();
  await sh.copyFile(await sh.join(dir, BACKUP_FILE), await sh.join(dir, PENDING_IMPORT_FILE));
}
