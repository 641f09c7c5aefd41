// The desktop database backend: the store is one SQLite file in the app data
// directory, reached through the shell's SQL and file services.

import { BACKUP_FOLDER, backupClock, backupName } from "./backups/catalogue.js";

export const DB_FILE = "tallyfern.db";
export const DB_URL = "sqlite:" + DB_FILE;
export const PENDING_IMPORT_FILE = "pending_import.db";
// A staged file that failed the check before the swap; kept so it is not retried.
export const REJECTED_IMPORT_FILE = "pending_import.rejected.db";
// Why the file is staged ("import" unless it says otherwise): the swap names
// the backup of the store it replaces after it.
const STAGED_REASON_FILE = "pending_import.reason";
// Where earlier builds kept the one store an import replaced; it joins the
// kept backups at the next start.
const OLD_BACKUP_FILE = "tallyfern.before_import.db";
const PENDING_IMPORT_URL = "sqlite:" + PENDING_IMPORT_FILE;
const SIDE_SUFFIXES = ["-wal", "-shm"];

// The record base asks for a new row's id with this query. With pooled
// connections the database could answer it on another connection than the
// INSERT's, so the backend answers it from what the service reported.
export const LAST_INSERT_ID_RE = /^\s*SELECT\s+last_insert_rowid\(\)\s+AS\s+id\s*;?\s*$/i;

export function createShellDb() {
  let shellModule = null;
  let handle = null;
  let lastInsertId = null;
  let importOutcome = null;

  const shell = () => (shellModule ??= import("./vendor/shell-bindings.js"));
  const store = () => {
    if (!handle) throw new Error("the database is not open");
    return handle;
  };

  // Completed runs reach their callers one at a time. The next one waits
  // until the previous caller has asked for its id, or a task has passed
  // without it asking, so an INSERT and its id query are never separated
  // by another run's completion even when replies arrive together.
  let turn = Promise.resolve();
  let releaseTurn = null;
  const afterThisTask = taskQueue();

  return {
    async init() {
      const sh = await shell();
      importOutcome = await applyPendingImportIfAny(sh);
      await adoptOldBackup(sh).catch((error) => {
        console.warn("[db-shell] could not move the old backup into the backups folder:", error?.message ?? error);
      });
      handle = await sh.SqlDatabase.load(DB_URL);
      console.log("[db-shell] opened", DB_URL, "in the OS app-data directory");
    },

    async exec(sql, bind = []) {
      if (LAST_INSERT_ID_RE.test(sql)) {
        const rows = [{ id: lastInsertId }];
        releaseTurn?.();
        return rows;
      }
      return store().select(sql, bind);
    },

    async run(sql, bind = [], step = null) {
      const result = await store().execute(sql, bind, step);
      const previous = turn;
      let release;
      turn = new Promise((resolve) => (release = resolve));
      await previous;
      lastInsertId = result?.lastInsertId ?? null;
      const releaseThis = () => {
        if (releaseTurn === releaseThis) releaseTurn = null;
        release();
      };
      releaseTurn = releaseThis;
      afterThisTask(releaseThis);
      return null;
    },

    batch(statements, step = null) {
      return store().batch(statements, step);
    },

    async export() {
      const sh = await shell();
      const name = `export-${Date.now()}-${Math.random().toString(36).slice(2)}.db`;
      const path = await sh.join(await sh.appDataDir(), name);
      // The host copies the pages as they are, which is far faster on a large
      // store than VACUUM INTO, which builds every index anew.
      await store().snapshot(name);
      try {
        return await readSnapshot(name);
      } finally {
        await sh.remove(path).catch(() => {});
      }
    },

    async stageImport(bytes) {
      const sh = await shell();
      const staged = await sh.join(await sh.appDataDir(), PENDING_IMPORT_FILE);
      await sh.writeFile(staged, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
      await markStagedReason(sh, "import");
    },

    // What this page load's init did with a staged import (see applyPendingImportIfAny).
    importOutcome() {
      return importOutcome;
    },
  };
}

// The host serves export snapshots through the app's own scheme: a database
// file crosses far faster that way than as Base64 text through the bridge.
async function readSnapshot(name) {
  const response = await fetch(`/exports/${encodeURIComponent(name)}`, { cache: "no-store" });
  if (!response.ok) throw new Error(`could not read the export snapshot (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

/** Says why the staged file is staged: "import", "restore" or "join" (a reason of backups/catalogue.js). */
export async function markStagedReason(sh, reason) {
  const path = await sh.join(await sh.appDataDir(), STAGED_REASON_FILE);
  await sh.writeFile(path, new TextEncoder().encode(reason));
}

/**
 * Puts a staged import in the store's place. Answers null when nothing was
 * staged, { applied: true, keptBackup } when the staged file became the store
 * (keptBackup: the name of the backup in the backups folder that now holds
 * the replaced store, or false when there was none), or { applied: false,
 * problem } when the staged file was refused and the store kept.
 */
async function applyPendingImportIfAny(sh) {
  const dir = await sh.appDataDir();
  const staged = await sh.join(dir, PENDING_IMPORT_FILE);
  if (!(await sh.exists(staged))) return null;

  // After a page reload the native side still holds the previous load's pools.
  await sh.closeAllDatabases().catch(() => {});

  // Side files left beside the staged file belong to no staged content.
  for (const suffix of SIDE_SUFFIXES) await removeIfPresent(sh, staged + suffix);
  const reason = await takeStagedReason(sh, dir);
  const problem = await checkStaged(sh);
  if (problem) {
    await rejectStaged(sh, dir, staged, problem);
    return { applied: false, problem };
  }

  const storePath = await sh.join(dir, DB_FILE);
  const keptBackup = await keepBackup(sh, dir, storePath, reason);
  for (const suffix of ["", ...SIDE_SUFFIXES]) {
    const path = storePath + suffix;
    if (!(await sh.exists(path))) continue;
    try {
      await sh.remove(path);
    } catch (error) {
      console.warn("[db-shell] could not remove", path, error?.message ?? error);
    }
  }
  await sh.rename(staged, storePath);
  console.log("[db-shell] applied staged import from", staged);
  return { applied: true, keptBackup };
}

// Null when SQLite opens the staged file as a sound store of ours, else why not.
async function checkStaged(sh) {
  let staged = null;
  try {
    staged = await sh.SqlDatabase.load(PENDING_IMPORT_URL);
    const [check] = await staged.select("PRAGMA quick_check(1)");
    const verdict = check ? Object.values(check)[0] : null;
    if (verdict !== "ok") return `the integrity check found: ${verdict}`;
    const tables = await staged.select("SELECT name FROM sqlite_master WHERE type = ? AND name = ?", [
      "table",
      "schema_migrations",
    ]);
    if (tables.length === 0) return "it has no schema_migrations table";
    return null;
  } catch (error) {
    return error?.message ?? String(error);
  } finally {
    if (staged) await staged.close().catch(() => {});
  }
}

async function rejectStaged(sh, dir, staged, problem) {
  console.warn("[db-shell] staged import rejected:", problem);
  try {
    await sh.rename(staged, await sh.join(dir, REJECTED_IMPORT_FILE));
  } catch (error) {
    console.warn("[db-shell] could not set the rejected import aside:", error?.message ?? error);
    await sh.remove(staged).catch(() => {});
  }
  for (const suffix of SIDE_SUFFIXES) await removeIfPresent(sh, staged + suffix);
  globalThis.alert?.(
    `The database import failed: the chosen file is not a usable Tallyfern database (${problem}). ` +
      "Your current data was kept.",
  );
}

// "import", "restore" or "join" (the host stages a synced budget), read
// once; a file staged without a note, or with another, is an import.
const STAGED_REASONS = new Set(["import", "restore", "join"]);
async function takeStagedReason(sh, dir) {
  const path = await sh.join(dir, STAGED_REASON_FILE);
  if (!(await sh.exists(path))) return "import";
  const reason = new TextDecoder().decode(await sh.readFile(path)).trim();
  await sh.remove(path).catch(() => {});
  return STAGED_REASONS.has(reason) ? reason : "import";
}

// A backup in the backups folder with every committed row of the store, its
// write-ahead log included. The name of that backup (with ".unchecked" when
// the store had to be moved aside), or false when there was no store to keep.
async function keepBackup(sh, dir, storePath, reason) {
  if (!(await sh.exists(storePath))) return false;
  const name = backupName(backupClock(), reason);
  try {
    const current = await sh.SqlDatabase.load(DB_URL);
    try {
      await current.backup(name);
    } finally {
      // Closing the last connection also folds the log into the file.
      await current.close().catch(() => {});
    }
  } catch (error) {
    // A store SQLite cannot copy, or whose copy fails its check, is moved
    // aside as it is, log and all, under a name the list of backups leaves
    // out: it is kept for recovery by hand, never offered for a restore.
    console.warn("[db-shell] could not copy the replaced store, moving it aside:", error?.message ?? error);
    await sh.mkdir(await sh.join(dir, BACKUP_FOLDER), { recursive: true });
    const aside = await sh.join(dir, BACKUP_FOLDER, name + ".unchecked");
    for (const suffix of ["", "-wal"]) {
      if (await sh.exists(storePath + suffix)) {
        await sh.rename(storePath + suffix, aside + suffix).catch((failure) => {
          console.warn("[db-shell] could not move", storePath + suffix, failure?.message ?? failure);
        });
      }
    }
    return name + ".unchecked";
  }
  return name;
}

// The one backup earlier builds kept becomes a "Before import" backup of the
// folder, dated when it was kept.
async function adoptOldBackup(sh) {
  const dir = await sh.appDataDir();
  const old = await sh.join(dir, OLD_BACKUP_FILE);
  if (!(await sh.exists(old))) return;
  const { mtime } = await sh.stat(old);
  await sh.mkdir(await sh.join(dir, BACKUP_FOLDER), { recursive: true });
  await sh.rename(old, await sh.join(dir, BACKUP_FOLDER, backupName(new Date(mtime), "import")));
}

async function removeIfPresent(sh, path) {
  if (await sh.exists(path)) await sh.remove(path);
}

// Runs callbacks in order, each in a task of its own after the current one.
function taskQueue() {
  const waiting = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => waiting.shift()?.();
  channel.port1.unref?.();
  return (callback) => {
    waiting.push(callback);
    channel.port2.postMessage(null);
  };
}
