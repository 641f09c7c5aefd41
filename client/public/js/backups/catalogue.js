// The kept backups of the store: files of the data directory's backups
// folder, each named after the moment it was taken and why. The host copies
// the open store there (SQLite's online backup, off the page) and checks the
// copy; this module names, lists, prunes and stages them.

import { backupsToKeep } from "./retention.js";
import { DB_URL, PENDING_IMPORT_FILE, markStagedReason } from "../db-shell.js";

export const BACKUP_FOLDER = "backups";

/** Why a backup was made, as the data page says it. */
export const REASONS = Object.freeze({
  daily: "Daily",
  import: "Before import",
  statement: "Before statement import",
  update: "Before update",
  restore: "Before restore",
  join: "Before joining a synced budget",
});

// "backup-20261218T154012345Z-daily.db": the time in UTC, then the reason.
const NAME_RE = /^backup-(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(\d{3})Z-([a-z]+)\.db$/;
// Only automated runs may set the clock the backups go by.
const CLOCK_KEY = "tallyfern.backups.now";

const shell = () => import("../vendor/shell-bindings.js");

/** The name of a backup taken at `date` for `reason` (a key of REASONS). */
export function backupName(date, reason) {
  if (!Object.hasOwn(REASONS, reason)) throw new Error(`unknown backup reason ${reason}`);
  const stamp = date.toISOString().replace(/[-:.]/g, "");
  return `backup-${stamp}-${reason}.db`;
}

/** { name, takenAt (ms), reason, label } of a backup's file name; null for any other name. */
export function parseBackupName(name) {
  const match = NAME_RE.exec(name);
  if (!match) return null;
  const [, y, mo, d, h, mi, s, ms, reason] = match;
  if (!Object.hasOwn(REASONS, reason)) return null;
  const takenAt = Date.UTC(+y, +mo - 1, +d, +h, +mi, +s, +ms);
  // A date that does not exist (month 13, 31 April) would roll over.
  if (Number.isNaN(takenAt) || backupName(new Date(takenAt), reason) !== name) return null;
  return { name, takenAt, reason, label: REASONS[reason] };
}

/**
 * Now, as backups count it. An automated run may set it through page storage
 * to stand in for another day; nothing else reads that key.
 */
export function backupClock() {
  const set = globalThis.navigator?.webdriver === true ? globalThis.localStorage?.getItem(CLOCK_KEY) : null;
  const date = set ? new Date(set) : new Date();
  return Number.isNaN(date.getTime()) ? new Date() : date;
}

/** The kept backups, newest first: [{ name, takenAt, reason, label, size }]. */
export async function listBackups() {
  const sh = await shell();
  const listed = await sh.listBackups();
  return listed
    .map(({ name, size }) => {
      const parsed = parseBackupName(name);
      return parsed && { ...parsed, size };
    })
    .filter(Boolean)
    .sort((a, b) => b.takenAt - a.takenAt);
}

/**
 * Copies the store (`db`, the open store unless told) into a new backup for
 * `reason`, then prunes. Backups are made one at a time. Resolves to the new
 * backup's entry; rejects, with the failure logged, when the copy could not be
 * made or failed its check.
 */
export function makeBackup(reason, { db = DB_URL } = {}) {
  const made = queue.then(() => copyStore(reason, db));
  queue = made.catch(() => {});
  return made;
}

/** Stages a copy of the backup `name` as the import of the next start; the swap then keeps the store it replaces. */
export async function stageRestore(name) {
  if (!parseBackupName(name)) throw new Error(`not a backup: ${name}`);
  const sh = await shell();
  const dir = await sh.appDataDir();
  await sh.copyFile(await sh.join(dir, BACKUP_FOLDER, name), await sh.join(dir, PENDING_IMPORT_FILE));
  await markStagedReason(sh, "restore");
}

// Internal

let queue = Promise.resolve();

async function copyStore(reason, db) {
  const sh = await shell();
  const name = backupName(backupClock(), reason);
  let made;
  try {
    made = await sh.SqlDatabase.get(db).backup(name);
  } catch (error) {
    console.error("[backups] the backup", name, "was not kept:", error?.message ?? error);
    throw error;
  }
  console.log("[backups] kept", name, `(${made.size} bytes)`);
  await pruneBackups(sh).catch((error) => console.warn("[backups] pruning failed:", error?.message ?? error));
  return { ...parseBackupName(name), size: made.size };
}

async function pruneBackups(sh) {
  const backups = await listBackups();
  const keep = backupsToKeep(backups);
  const dir = await sh.join(await sh.appDataDir(), BACKUP_FOLDER);
  for (const { name } of backups) {
    if (keep.has(name)) continue;
    await sh.remove(await sh.join(dir, name));
    console.log("[backups] pruned", name);
  }
}
