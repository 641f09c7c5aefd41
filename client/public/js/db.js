// The pages' one door to the database: its operations forwarded to a single
// backend, created on first use and kept for the life of the page.

let pending = null;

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

export async function dbRun(sql, bind = []) {
  return (await getDb()).run(sql, bind);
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
