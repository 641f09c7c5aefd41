// The pages' one door to the database: its operations forwarded to a single
// backend, created on first use and kept for the life of the page.

import { announceStep } from "./history/step.js";

let pending = null;
const writeListeners = new Set();

function getDb() {
  if (!pending) {
    if (!globalThis.__TALLYFERN__) {
      pending = Promise.reject(new Error("no database backend: the page does not run inside the desktop shell"));
    } else {
      pending = import("./db-shell.js").then(({ createShellDb }) => createShellDb());
    }
  }
  return pending;
}

export async function initDb() {
  return (await getDb()).init();
}

export async function dbExec(sql, bind = []) {
  return (await getDb()).exec(sql, bind);
}

/** Runs a statement; with `step` (see history/step.js) its changes become an undo step. */
export async function dbRun(sql, bind = [], step = null) {
  const result = await (await getDb()).run(sql, bind, step);
  announceStep(step);
  noteStoreWritten();
  return result;
}

/**
 * Runs [{ query, values }] in one database transaction; with `step` what it
 * changed becomes an undo step. Resolves to one { rowsAffected, lastInsertId }
 * per statement; rejects with SQLite's message, and then nothing changed.
 */
export async function dbBatch(statements, step = null) {
  const results = await (await getDb()).batch(statements, step);
  announceStep(step);
  noteStoreWritten();
  return results;
}

/**
 * Calls `listener()` after each write to the store has committed (statements,
 * batches, undo and redo). Returns the function that stops it.
 */
export function onStoreWritten(listener) {
  writeListeners.add(listener);
  return () => writeListeners.delete(listener);
}

/** Tells the listeners of onStoreWritten that the store was written; a failing listener stays its own. */
export function noteStoreWritten() {
  for (const listener of writeListeners) {
    try {
      listener();
    } catch (error) {
      console.warn("[db] a write listener failed:", error?.message ?? error);
    }
  }
}

export async function dbExport() {
  return (await getDb()).export();
}

export async function stageImport(bytes) {
  return (await getDb()).stageImport(bytes);
}

/**
 * What opening the store did with a staged import in this page load: null
 * when none was staged, { applied: true, keptBackup } or { applied: false, problem }.
 */
export async function importOutcome() {
  return (await getDb()).importOutcome();
}
