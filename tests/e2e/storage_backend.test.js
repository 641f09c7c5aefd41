import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome } from "./lib/app.js";

// The backups the swap kept of the stores imports replaced, oldest first.
const importBackups = (home) => {
  const folder = join(home.appData, "backups");
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith("-import.db")).sort() : [];
};
const REJECTED = "pending_import.rejected.db";

// Every body gets the shell bindings, db, the backend factory and two helpers
// over a scratch table of labels.
const PRELUDE = `
  const shell = await import('/js/vendor/shell-bindings.js');
  const db = await import('/js/db.js');
  const { createShellDb } = await import('/js/db-shell.js');
  const setLabels = async (...labels) => {
    await db.dbRun('CREATE TABLE IF NOT EXISTS marks (label TEXT)');
    await db.dbRun('DELETE FROM marks');
    for (const label of labels) await db.dbRun('INSERT INTO marks (label) VALUES (?)', [label]);
  };
  const labels = async () => (await db.dbExec('SELECT label FROM marks ORDER BY rowid')).map((r) => r.label);
  // The newest backup the swap kept of a store an import replaced.
  const newestImportBackup = async () =>
    'backups/' + (await shell.listBackups()).filter((b) => b.name.endsWith('-import.db')).at(-1).name;
  // Reads a database file through a copy, so the file itself stays as it is.
  const labelsOf = async (name) => {
    const dir = await shell.appDataDir();
    const peek = await shell.join(dir, 'peek.db');
    await shell.writeFile(peek, await shell.readFile(await shell.join(dir, name)));
    const copy = await shell.SqlDatabase.load('sqlite:peek.db');
    try {
      return (await copy.select('SELECT label FROM marks ORDER BY rowid')).map((r) => r.label);
    } finally {
      await copy.close();
      await shell.remove(peek);
    }
  };`;

async function startApp(options) {
  const app = await App.start(options);
  await app.waitFor(
    () => app.script("return Boolean(document.getElementById('app-nav') || document.body.textContent.startsWith('DB init failed'))"),
    { message: "boot" },
  );
  return app;
}

const page = (app, body, ...args) => app.inPage(PRELUDE + body, ...args);

const exportFiles = (dir) => readdirSync(dir).filter((name) => name.startsWith("export-"));

describe("database backend", () => {
  let app;
  let home;
  before(async () => {
    home = makeHome("backend");
    app = await startApp({ home });
  });
  after(async () => {
    await app?.quit();
    rmSync(home.home, { recursive: true, force: true });
  });

  test("answers the id query from the last run's report, and only the exact query", async () => {
    const result = await page(app, `
      const fresh = createShellDb();
      const beforeAnyRun = await fresh.exec('SELECT last_insert_rowid() AS id');
      await fresh.init();
      await fresh.run('CREATE TABLE IF NOT EXISTS ids (n INTEGER)');
      const reports = [];
      const execute = shell.SqlDatabase.prototype.execute;
      shell.SqlDatabase.prototype.execute = async function (...call) {
        const report = await execute.apply(this, call);
        reports.push(report);
        return report;
      };
      try {
        await fresh.run('INSERT INTO ids (rowid, n) VALUES (?, ?)', [4242, 1]);
        const spellings = await Promise.all([
          'select last_insert_rowid() as id', '  SELECT last_insert_rowid() AS id  ', 'SELECT last_insert_rowid() AS id;',
        ].map((sql) => fresh.exec(sql)));
        const otherAlias = await fresh.exec('SELECT last_insert_rowid() AS last_id');
        await fresh.run('UPDATE ids SET n = ? WHERE rowid = ?', [2, 4242]);
        const afterUpdate = await fresh.exec('SELECT last_insert_rowid() AS id');
        return { beforeAnyRun, spellings, otherAlias: Object.keys(otherAlias[0]), afterUpdate, updateReport: reports.at(-1).lastInsertId };
      } finally {
        shell.SqlDatabase.prototype.execute = execute;
      }`);
    assert.deepEqual(result.beforeAnyRun, [{ id: null }]);
    assert.deepEqual(result.spellings, [[{ id: 4242 }], [{ id: 4242 }], [{ id: 4242 }]]);
    assert.deepEqual(result.otherAlias, ["last_id"], "another alias goes to the database");
    assert.deepEqual(result.afterUpdate, [{ id: result.updateReport }]);
  });

  test("exports a store in WAL mode as one file with every committed row and leaves no temporary file", async () => {
    const result = await page(app, `
      await setLabels('one', 'two', 'three');
      const [{ journal_mode }] = await db.dbExec('PRAGMA journal_mode');
      const idBefore = await db.dbExec('SELECT last_insert_rowid() AS id');
      const [first, second] = await Promise.all([db.dbExport(), db.dbExport()]);
      const idAfter = await db.dbExec('SELECT last_insert_rowid() AS id');
      await shell.writeFile(await shell.join(await shell.appDataDir(), 'exported.db'), first);
      const exported = await labelsOf('exported.db');
      await shell.remove(await shell.join(await shell.appDataDir(), 'exported.db'));
      return { journal_mode, header: String.fromCharCode(...first.slice(0, 15)), sizes: [first.length, second.length],
        exported, idKept: idBefore[0].id === idAfter[0].id };`);
    assert.equal(result.journal_mode, "wal");
    assert.equal(result.header, "SQLite format 3");
    assert.equal(result.sizes[0], result.sizes[1]);
    assert.deepEqual(result.exported, ["one", "two", "three"]);
    assert.equal(result.idKept, true, "an export leaves the last insert id alone");
    assert.deepEqual(exportFiles(home.appData), []);
  });

  test("the app's scheme serves export snapshots byte for byte, and nothing else of the data directory", async () => {
    const bytes = Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 31 + (i >> 9)) & 255));
    writeFileSync(join(home.appData, "export-1-abc.db"), bytes);
    symlinkSync(join(home.appData, "tallyfern.db"), join(home.appData, "export-2-link.db"));
    try {
      // [path, served]
      const cases = [
        ["/exports/export-1-abc.db", true],
        ["/exports/export-2-link.db", false],
        ["/exports/tallyfern.db", false],
        ["/exports/export-1-abc.db-wal", false],
        ["/exports/..%2Ftallyfern.db", false],
        ["/exports/", false],
      ];
      const read = await page(app, `
        const out = {};
        for (const path of args[0]) {
          out[path] = await fetch(path, { cache: 'no-store' })
            .then(async (r) => (r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : null), () => null);
        }
        return out;`, cases.map(([path]) => path));
      for (const [path, served] of cases) {
        assert.deepEqual(read[path], served ? Array.from(bytes) : null, path);
      }
    } finally {
      for (const name of ["export-1-abc.db", "export-2-link.db"]) rmSync(join(home.appData, name), { force: true });
    }
  });

  test("a staged import replaces the store at the next init, the later of two stagings wins, the old store is kept", async () => {
    const result = await page(app, `
      await setLabels('first import');
      const first = await db.dbExport();
      await setLabels('second import');
      const second = await db.dbExport();
      await setLabels('current');
      await db.stageImport(first);
      await db.stageImport(second.buffer);
      await createShellDb().init();
      const dir = await shell.appDataDir();
      return { store: await labels(), backup: await labelsOf(await newestImportBackup()),
        staged: await shell.exists(await shell.join(dir, 'pending_import.db')) };`);
    assert.deepEqual(result, { store: ["second import"], backup: ["current"], staged: false });
  });

  test("a staged file that is no store of ours keeps every row, leaves the backup alone and tells the user", async () => {
    const foreign = await page(app, `
      const other = await shell.SqlDatabase.load('sqlite:other.db');
      await other.execute('CREATE TABLE notes (text TEXT)');
      await other.execute('INSERT INTO notes (text) VALUES (?)', ['hello']);
      await other.close();
      const path = await shell.join(await shell.appDataDir(), 'other.db');
      const bytes = await shell.readFile(path);
      await shell.remove(path);
      return Array.from(bytes);`);
    const cases = [
      ["not a database", Array.from(Buffer.from("these are not the bytes of a database ".repeat(200)))],
      ["an SQLite file of another program", foreign],
    ];
    await page(app, `await setLabels('kept 1', 'kept 2'); return null;`);
    const backupsBefore = importBackups(home);
    for (const [name, bytes] of cases) {
      const result = await page(app, `
        await db.stageImport(new Uint8Array(args[0]));
        await createShellDb().init();
        const dir = await shell.appDataDir();
        return { store: await labels(), staged: await shell.exists(await shell.join(dir, 'pending_import.db')) };`, bytes);
      assert.deepEqual(result, { store: ["kept 1", "kept 2"], staged: false }, name);
      assert.deepEqual(importBackups(home), backupsBefore, name);
      assert.deepEqual(readFileSync(join(home.appData, REJECTED)), Buffer.from(bytes), name);
      const dialog = await app.dialog();
      assert.match(dialog.message, /^The database import failed: .+\. Your current data was kept\.$/, name);
      await app.answerDialog("ok");
      await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "dialog closed" });
    }
  });

  test("the swap at start removes an old store's -wal and -shm, and the backup holds what only the log had", async () => {
    await page(app, `
      await setLabels('imported');
      await db.stageImport(await db.dbExport());
      await setLabels('only in the log');
      return null;`);
    // The files as a crash would leave them: committed rows still in the log.
    const store = join(home.appData, "tallyfern.db");
    const crash = join(home.home, "crash");
    mkdirSync(crash);
    for (const suffix of ["", "-wal", "-shm"]) copyFileSync(store + suffix, join(crash, "tallyfern.db" + suffix));
    await app.quit();
    for (const suffix of ["", "-wal", "-shm"]) copyFileSync(join(crash, "tallyfern.db" + suffix), store + suffix);

    app = await startApp({ home });
    const result = await page(app, `return { store: await labels(), backup: await labelsOf(await newestImportBackup()) };`);
    assert.deepEqual(result, { store: ["imported"], backup: ["only in the log"] });
    assert.equal(existsSync(join(home.appData, "pending_import.db")), false);
  });
});

describe("a store at a path with a quote, and stores that cannot open", () => {
  let home;
  before(() => {
    const base = makeHome("quoted");
    const data = join(base.home, "it's data");
    home = { ...base, data, appData: join(data, "com.tallyfern.app") };
    mkdirSync(home.appData, { recursive: true });
  });
  after(() => rmSync(home.home, { recursive: true, force: true }));

  test("a first start takes a staged file as the store, and exports work under a quoted path", async () => {
    const source = await startApp();
    const bytes = await page(source, `await setLabels('carried over'); return Array.from(await db.dbExport());`);
    await source.quit();
    writeFileSync(join(home.appData, "pending_import.db"), Buffer.from(bytes));

    const app = await startApp({ home });
    try {
      const result = await page(app, `
        const exported = await db.dbExport();
        return { store: await labels(), header: String.fromCharCode(...exported.slice(0, 15)), dir: await shell.appDataDir() };`);
      assert.deepEqual(result, { store: ["carried over"], header: "SQLite format 3", dir: home.appData });
      assert.deepEqual(importBackups(home), [], "there was no store to keep");
      assert.deepEqual(exportFiles(home.appData), []);
    } finally {
      await app.quit();
    }
  });

  test("a store that cannot be opened shows only the failure paragraph", async () => {
    const store = join(home.appData, "tallyfern.db");
    const cases = [
      ["a directory", () => mkdirSync(store)],
      ["a file that is not a database", () => writeFileSync(store, "not a database ".repeat(300))],
    ];
    for (const [name, make] of cases) {
      for (const suffix of ["", "-wal", "-shm"]) rmSync(store + suffix, { recursive: true, force: true });
      make();
      const app = await startApp({ home });
      try {
        const shown = await app.script(
          "return { text: document.body.innerText, nav: Boolean(document.getElementById('app-nav')), count: document.body.children.length }");
        assert.match(shown.text, /^DB init failed: \S/, name);
        assert.deepEqual([shown.nav, shown.count], [false, 1], name);
      } finally {
        await app.quit();
      }
    }
  });
});
