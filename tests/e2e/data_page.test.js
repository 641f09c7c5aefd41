import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome } from "./lib/app.js";

const PRELUDE = `
  const { SinkingFund } = m;
  const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');`;

const FUND_ROWS = "SELECT id, name, goal_amount, current_amount, notes FROM sinking_funds ORDER BY id";

// Builds, in the data directory, a store of a build from before original_date:
// the migrations up to 18, recorded, and one transaction.
const BUILD_OLD_STORE = `
  const { MIGRATIONS } = await import('/js/migrations.js');
  const db = await SqlDatabase.load('sqlite:' + args[0]);
  for (const { version, sql } of MIGRATIONS) {
    if (version > 18) continue;
    await db.execute(sql);
    await db.execute('INSERT INTO schema_migrations (version) VALUES (?)', [version]);
  }
  await db.execute('INSERT INTO transactions (account_id, name, amount, date) VALUES (?, ?, ?, ?)', [1, 'Old coffee', 4.5, '2024-03-02']);
  await db.close();
  return null;`;

/** True once `file` holds a whole SQLite database: the size its header announces. */
function completeDatabase(file) {
  if (!existsSync(file)) return false;
  const bytes = readFileSync(file);
  if (bytes.length < 100 || bytes.subarray(0, 16).toString("latin1") !== "SQLite format 3\0") return false;
  const pageSize = bytes.readUInt16BE(16) === 1 ? 65536 : bytes.readUInt16BE(16);
  return bytes.length === pageSize * bytes.readUInt32BE(28);
}

describe("data page: database export and import", () => {
  let app;
  let home;
  let downloads;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const booted = () => app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });
  const showDataPage = async () => {
    await app.script("document.getElementById('main-content').replaceChildren()");
    await app.asyncScript("(await import('/js/router.js')).navigate('/data')");
    await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-data-target=importBtn]'))"), { message: "data page" });
  };
  const importState = () =>
    app.script(`const t = (name) => document.querySelector('[data-data-target=' + name + ']');
      return { file: t('fileName').textContent, disabled: t('importBtn').disabled, status: t('importStatus').textContent };`);
  const choose = async (path) => (await app.find("[data-data-target=fileInput]")).sendKeys(path);
  // Presses "Import & Reload" and waits for the application to start again on "/".
  const importAndReload = async () => {
    await app.script("window.__beforeReload = true");
    await app.click("[data-data-target=importBtn]");
    await app.waitFor(() => app.script("return window.__beforeReload === undefined && Boolean(document.getElementById('app-nav'))"), { message: "reload" });
    assert.equal(await app.path(), "/");
  };
  const staged = () => existsSync(join(home.appData, "pending_import.db"));

  before(async () => {
    home = makeHome("data");
    downloads = join(home.home, "Downloads");
    writeFileSync(join(home.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    app = await App.start({ home });
    await booted();
  });
  after(() => app?.quit());

  test("a store in WAL mode exports as one file with every committed row, and importing it brings exactly that back", async () => {
    const exported = await page(`
      await dbRun('DELETE FROM sinking_funds');
      for (const [name, goal, current] of [['Car', 400, 100], ['Trip', 900.5, 12.25], ['Gifts', 50, 0]]) {
        await SinkingFund.create({ name, goal_amount: goal, current_amount: current, user_id: 1, notes: name + ' notes' });
      }
      const [{ journal_mode }] = await dbExec('PRAGMA journal_mode');
      return { mode: journal_mode, rows: await dbExec(args[0]) };`, FUND_ROWS);
    assert.equal(exported.mode, "wal");
    assert.ok(statSync(join(home.appData, "tallyfern.db-wal")).size > 0, "committed rows sit in the log");

    await showDataPage();
    await app.click("[data-data-target=downloadBtn]");
    const file = join(downloads, "tallyfern.sqlite3");
    await app.waitFor(() => completeDatabase(file), { message: file });
    assert.deepEqual(readdirSync(downloads), ["tallyfern.sqlite3"], "one file, no side files");
    await app.waitFor(() => app.script("const b = document.querySelector('[data-data-target=downloadBtn]'); return !b.disabled && b.textContent === 'Download tallyfern.sqlite3'"),
      { message: "button restored" });
    assert.deepEqual(readdirSync(home.appData).filter((name) => name.startsWith("export-")), [], "no snapshot left behind");

    // The file opened on its own, without the log of the store it came from.
    copyFileSync(file, join(home.appData, "opened-export.db"));
    const inFile = await page(`const db = await SqlDatabase.load('sqlite:opened-export.db');
      try { return await db.select(args[0]); } finally { await db.close(); }`, FUND_ROWS);
    assert.deepEqual(inFile, exported.rows);

    await page("await SinkingFund.create({ name: 'Added later', goal_amount: 1, current_amount: 1, user_id: 1 }); return null;");
    await choose(file);
    assert.deepEqual(await importState(), { file: "tallyfern.sqlite3", disabled: false, status: "" });
    await importAndReload();
    assert.deepEqual(await page("return dbExec(args[0]);", FUND_ROWS), exported.rows);
    assert.equal(staged(), false);
  });

  test("a file that is not an SQLite database is refused before staging, and the button comes back", async () => {
    // [file name, content]
    const cases = [
      ["notes.txt", "Groceries 12.50\n"],
      ["empty.db", ""],
      ["short.sqlite3", "SQLite format 3"],
      ["renamed.sqlite3", "SQLite format 2\0" + "x".repeat(200)],
    ];
    for (const [name, content] of cases) {
      const path = join(home.home, name);
      writeFileSync(path, content, "latin1");
      await showDataPage();
      assert.deepEqual(await importState(), { file: "No file chosen", disabled: true, status: "" }, "nothing chosen yet");
      await choose(path);
      await app.click("[data-data-target=importBtn]");
      const state = await app.waitFor(async () => {
        const now = await importState();
        return now.status.startsWith("Error: ") && now;
      }, { message: `${name} refused` });
      assert.equal(state.status, `Error: ${name} is not an SQLite database file. Nothing was imported; your data is unchanged.`);
      assert.deepEqual([state.file, state.disabled], [name, false], name);
      assert.equal(staged(), false, name);
    }
  });

  test("an export made before original_date existed is migrated at the reload", async () => {
    await page(BUILD_OLD_STORE, "old-export.db");
    const old = join(home.home, "old.sqlite3");
    copyFileSync(join(home.appData, "old-export.db"), old);
    for (const suffix of ["", "-wal", "-shm"]) rmSync(join(home.appData, "old-export.db" + suffix), { force: true });
    assert.ok(completeDatabase(old));

    await showDataPage();
    await choose(old);
    await importAndReload();
    const store = await page(`return {
      column: (await dbExec("SELECT name FROM pragma_table_info('transactions') WHERE name = 'original_date'")).length,
      versions: (await dbExec('SELECT version FROM schema_migrations WHERE version > 18 ORDER BY version')).map((r) => r.version),
      rows: (await dbExec('SELECT name, amount, original_date FROM transactions')).map((r) => [r.name, r.amount, r.original_date]) };`);
    assert.deepEqual(store, { column: 1, versions: [19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30], rows: [["Old coffee", 4.5, null]] });
  });
});
