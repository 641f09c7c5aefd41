// The desktop database backend: the store is one SQLite file in the app data
// directory, reached through the shell's SQL and file services.

export const DB_FILE = "tallyfern.db";
export const DB_URL = "sqlite:" + DB_FILE;
export const PENDING_IMPORT_FILE = "pending_import.db";
// A staged file that failed the check before the swap; kept so it is not retried.
export const REJECTED_IMPORT_FILE = "pending_import.rejected.db";
// The store an import replaced, one generation, so a wrong import can be undone by hand.
export const BACKUP_FILE = "tallyfern.before_import.db";
const BACKUP_PARTIAL_FILE = BACKUP_FILE + ".partial";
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

    async run(sql, bind = []) {
      const result = await store().execute(sql, bind);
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

/**
 * Puts a staged import in the store's place. Answers null when nothing was
 * staged, { applied: true, keptBackup } when the staged file became the store
 * (keptBackup: the replaced store is now BACKUP_FILE), or { applied: false,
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
  const problem = await checkStaged(sh);
  if (problem) {
    await rejectStaged(sh, dir, staged, problem);
    return { applied: false, problem };
  }

  const storePath = await sh.join(dir, DB_FILE);
  const keptBackup = await keepBackup(sh, dir, storePath);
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

// One file with every committed row of the store, its write-ahead log
// included. False when there was no store to keep.
async function keepBackup(sh, dir, storePath) {
  if (!(await sh.exists(storePath))) return false;
  const backup = await sh.join(dir, BACKUP_FILE);
  const partial = await sh.join(dir, BACKUP_PARTIAL_FILE);
  try {
    await removeIfPresent(sh, partial);
    const current = await sh.SqlDatabase.load(DB_URL);
    try {
      await current.execute("VACUUM INTO ?", [partial]);
    } finally {
      // Closing the last connection also folds the log into the file.
      await current.close().catch(() => {});
    }
    for (const suffix of SIDE_SUFFIXES) await removeIfPresent(sh, backup + suffix);
    await sh.rename(partial, backup);
  } catch (error) {
    // A store SQLite cannot copy is moved aside as it is, log and all.
    console.warn("[db-shell] could not copy the replaced store, moving it aside:", error?.message ?? error);
    await removeIfPresent(sh, partial).catch(() => {});
    for (const suffix of SIDE_SUFFIXES) await removeIfPresent(sh, backup + suffix).catch(() => {});
    for (const suffix of ["", "-wal"]) {
      if (await sh.exists(storePath + suffix)) {
        await sh.rename(storePath + suffix, backup + suffix).catch((failure) => {
          console.warn("[db-shell] could not move", storePath + suffix, failure?.message ?? failure);
        });
      }
    }
  }
  return true;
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
