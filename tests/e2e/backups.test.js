import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, ROOT, makeHome } from "./lib/app.js";

const CLOCK_KEY = "tallyfern.backups.now";
const TRANSACTIONS = "SELECT name FROM transactions WHERE deleted_at IS NULL ORDER BY name";

// The backups' file names, oldest first.
const backupFiles = (home) => {
  const folder = join(home.appData, "backups");
  return existsSync(folder) ? readdirSync(folder).sort() : [];
};
const reasonOf = (name) => /-([a-z]+)\.db$/.exec(name)?.[1];

/** Rows of `sql` in a backup, read by the sqlite3 program from a copy, so the backup stays as it is. */
function rowsIn(home, name, sql) {
  const copy = join(home.home, "peek.db");
  copyFileSync(join(home.appData, "backups", name), copy);
  try {
    const out = execFileSync("sqlite3", ["-json", copy, sql], { encoding: "utf8" }).trim();
    return out ? JSON.parse(out) : [];
  } finally {
    rmSync(copy, { force: true });
  }
}

// Days are counted in the app's local time; UTC keeps them the same everywhere.
const startApp = (home) => App.start({ home, env: { TZ: "UTC" } });
const booted = (app) =>
  app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });
const setClock = (app, iso) => app.script("localStorage.setItem(arguments[0], arguments[1])", CLOCK_KEY, iso);
const setTransactions = (app, names) =>
  app.inPage(`
    await dbRun('DELETE FROM transactions');
    for (const name of args[0]) await m.Transaction.create({ account_id: 1, name, amount: 1, date: '2026-12-01' });
    return null;`, names);

describe("automatic backups", () => {
  let app;
  let home;

  before(async () => {
    home = makeHome("backups");
    app = await startApp(home);
    await booted(app);
  });
  after(() => app?.quit());

  test("the first start of a day keeps one daily backup, a later start that day none, a new day's start one more", async () => {
    const first = await app.waitFor(() => backupFiles(home).length === 1 && backupFiles(home), { message: "the day's backup" });
    assert.equal(reasonOf(first[0]), "daily");
    assert.deepEqual(readdirSync(join(home.appData, "backups")), first, "one file: no log or partial copy beside it");

    await setTransactions(app, ["Before tomorrow"]);
    await app.restart();
    await booted(app);
    await app.inPage("return dbExec('SELECT 1')");
    assert.deepEqual(backupFiles(home), first, "the same day keeps no second one");

    await setClock(app, "2099-03-04T08:30:00.000Z");
    await app.restart();
    await booted(app);
    const next = await app.waitFor(() => backupFiles(home).length === 2 && backupFiles(home), { message: "the new day's backup" });
    assert.equal(next[1], "backup-20990304T083000000Z-daily.db");
    assert.deepEqual(rowsIn(home, next[1], TRANSACTIONS), [{ name: "Before tomorrow" }]);
    assert.deepEqual(rowsIn(home, next[1], "PRAGMA quick_check"), [{ quick_check: "ok" }]);
  });

  test("a whole-store import and a statement import each keep the store as it was before them", async () => {
    await setClock(app, "2099-03-05T09:00:00.000Z");
    await setTransactions(app, ["Imported row"]);
    const bytes = await app.inPage("return Array.from(await (await import('/js/db.js')).dbExport());");
    await setTransactions(app, ["Replaced by the import"]);
    await app.inPage("await (await import('/js/db.js')).stageImport(new Uint8Array(args[0])); return null;", bytes);
    await app.restart();
    await booted(app);
    const importBackup = "backup-20990305T090000000Z-import.db";
    assert.ok(backupFiles(home).includes(importBackup), backupFiles(home).join());
    assert.deepEqual(rowsIn(home, importBackup, TRANSACTIONS), [{ name: "Replaced by the import" }]);
    assert.deepEqual(await app.inPage("return dbExec(args[0]);", TRANSACTIONS), [{ name: "Imported row" }]);
    // The import's backup is the day's: no daily one beside it.
    assert.equal(backupFiles(home).filter((name) => name.startsWith("backup-20990305")).length, 1);

    await setClock(app, "2099-03-05T10:00:00.000Z");
    await app.visit("/imports/new", "#import-file");
    await (await app.find("#import-file")).sendKeys(join(ROOT, "tests/e2e/fixtures/import/signed_amounts.csv"));
    await app.waitFor(() => app.script("return Boolean(document.getElementById('import-submit'))"), { message: "the statement read" });
    await app.click("#import-submit");
    await app.waitFor(() => app.script("return Boolean(document.getElementById('import-result'))"), { message: "the statement import" });
    const statementBackup = "backup-20990305T100000000Z-statement.db";
    assert.ok(backupFiles(home).includes(statementBackup), backupFiles(home).join());
    assert.deepEqual(rowsIn(home, statementBackup, TRANSACTIONS), [{ name: "Imported row" }]);
    const [{ n }] = await app.inPage("return dbExec('SELECT COUNT(*) AS n FROM transactions WHERE deleted_at IS NULL');");
    assert.ok(n > 1, "the statement's rows came in after the copy");
  });

  test("a start that migrates keeps the store as it was before the update", async () => {
    await setClock(app, "2099-03-06T07:00:00.000Z");
    // A store of an older build: its newest migration not yet applied.
    await app.inPage("await dbRun('DELETE FROM schema_migrations WHERE version = (SELECT MAX(version) FROM schema_migrations)'); return null;");
    const before = await app.inPage("return dbExec('SELECT COUNT(*) AS n FROM schema_migrations');");
    await app.restart();
    await booted(app);
    const files = backupFiles(home).filter((name) => name.startsWith("backup-20990306"));
    assert.deepEqual(files, ["backup-20990306T070000000Z-update.db"], "the update's backup, and no daily one beside it");
    assert.deepEqual(rowsIn(home, files[0], "SELECT COUNT(*) AS n FROM schema_migrations"), before);
  });

  test("a year of backups is pruned to the newest of 7 days, 4 ISO weeks and 12 months", async () => {
    const folder = join(home.appData, "backups");
    // A store of the current schema, so restoring it later runs no migration.
    const sample = join(home.home, "sample.db");
    copyFileSync(join(folder, backupFiles(home).find((name) => reasonOf(name) === "statement")), sample);
    for (const name of backupFiles(home)) rmSync(join(folder, name));
    // One a day at 09:00 from 1 December 2025 to Thursday 17 December 2026.
    const day = new Date(Date.UTC(2025, 11, 1, 9));
    const made = [];
    while (day < Date.UTC(2026, 11, 18)) {
      const name = `backup-${day.toISOString().replace(/[-:.]/g, "")}-daily.db`;
      copyFileSync(sample, join(folder, name));
      made.push(name);
      day.setUTCDate(day.getUTCDate() + 1);
    }
    assert.deepEqual(backupFiles(home), made);
    assert.equal(made.length, 382);

    // Friday 18 December 2026's first start.
    await setClock(app, "2026-12-18T10:00:00.000Z");
    await app.restart();
    await booted(app);
    // Files go one by one; wait until no more go.
    let kept = backupFiles(home);
    await app.waitFor(async () => {
      const before = kept;
      await new Promise((done) => setTimeout(done, 500));
      kept = backupFiles(home);
      return kept.length < 382 && kept.length === before.length;
    }, { timeout: 60000, message: "pruning" });
    const days = (list) => list.map((name) => name.slice(7, 15));
    assert.deepEqual(days(kept), [
      // Months: the newest of each of the last 12 (December 2026's is today's).
      "20260131", "20260228", "20260331", "20260430", "20260531", "20260630",
      "20260731", "20260831", "20260930", "20261031",
      // Weeks (each ending on Sunday) and the month of November.
      "20261129", "20261130", "20261206",
      // The last 7 days, week 50's Sunday among them.
      "20261212", "20261213", "20261214", "20261215", "20261216", "20261217", "20261218",
    ]);
    assert.equal(reasonOf(kept.at(-1)), "daily");
  });

  test("the data page lists the backups and restores one after asking, keeping the current store first", async () => {
    const files = backupFiles(home);
    // Dec 17's backup holds the data the sample had; give the store other data now.
    const chosen = files.at(-2);
    const chosenRows = rowsIn(home, chosen, TRANSACTIONS);
    await setTransactions(app, ["Current <b>data</b>"]);

    await app.resize(1200, 800);
    await app.visit("/data", "#backups");
    const listed = await app.script(`return [...document.querySelectorAll('#backups [data-backup]')].map((row) => ({
      name: row.dataset.backup, when: row.querySelector('[data-taken-at]').textContent,
      reason: row.querySelector('[data-reason]').textContent, size: row.querySelector('[data-size]').textContent }));`);
    assert.deepEqual(listed.map((row) => row.name), [...files].reverse(), "newest first");
    assert.deepEqual(listed.at(0), { name: files.at(-1), when: "Dec 18, 2026, 10:00 AM", reason: "Daily", size: listed.at(0).size });
    assert.match(listed.at(0).size, /^\d+ KB$/);
    for (const [width, height, name] of [[1200, 800, "backups-list"], [700, 500, "backups-list-narrow"]]) {
      await app.resize(width, height);
      await app.script("document.querySelector('#backups').closest('.sk-card').scrollIntoView()");
      await app.windowShot(name);
    }
    await app.resize(1200, 800);

    const button = `[data-backup="${chosen}"] button`;
    const question = "Replace all data with the backup of Dec 17, 2026, 9:00 AM? Your current data is kept as one more backup first.";
    await app.click(button);
    assert.equal((await app.dialog()).message, question);
    await app.answerDialog("cancel");
    await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "the question to close" });
    assert.equal(existsSync(join(home.appData, "pending_import.db")), false, "nothing staged on Cancel");

    await setClock(app, "2026-12-18T11:00:00.000Z");
    await app.script("window.__beforeReload = true");
    await app.click(button);
    assert.equal((await app.dialog()).message, question);
    await app.answerDialog("ok");
    await app.waitFor(() => app.script("return window.__beforeReload === undefined && Boolean(document.getElementById('import-result'))"),
      { message: "the reload onto the data page" });
    assert.match(await app.text("#import-result"), /^Backup restored: .+ The data you had before restoring is kept as a backup below/);
    assert.deepEqual(await app.inPage("return dbExec(args[0]);", TRANSACTIONS), chosenRows);
    const kept = "backup-20261218T110000000Z-restore.db";
    assert.deepEqual(rowsIn(home, kept, TRANSACTIONS), [{ name: "Current <b>data</b>" }]);
    assert.equal(await app.script("return document.querySelector('#backups [data-backup] [data-reason]').textContent"), "Before restore");
    // The page after a restore, from its top: the notice above the cards.
    for (const [width, height, name] of [[1200, 800, "backups-restored"], [700, 500, "backups-restored-narrow"]]) {
      await app.resize(width, height);
      await app.script("window.scrollTo(0, 0)");
      await app.windowShot(name);
    }
    await app.resize(1200, 800);
    assert.ok(backupFiles(home).includes(chosen), "the restored backup stays");
  });
});

describe("the backup an earlier build kept", () => {
  test("joins the backups folder as a backup from before an import", async () => {
    const home = makeHome("old-backup");
    let app = await startApp(home);
    try {
      await booted(app);
      await setTransactions(app, ["Kept by an earlier build"]);
      const bytes = await app.inPage("return Array.from(await (await import('/js/db.js')).dbExport());");
      await app.quit();
      const old = join(home.appData, "tallyfern.before_import.db");
      writeFileSync(old, Buffer.from(bytes));
      const keptAt = new Date("2026-11-02T12:34:56Z");
      utimesSync(old, keptAt, keptAt);
      app = await startApp(home);
      await booted(app);
      assert.equal(existsSync(old), false);
      const adopted = "backup-20261102T123456000Z-import.db";
      assert.ok(backupFiles(home).includes(adopted), backupFiles(home).join());
      assert.deepEqual(rowsIn(home, adopted, TRANSACTIONS), [{ name: "Kept by an earlier build" }]);
    } finally {
      await app.quit();
      rmSync(home.home, { recursive: true, force: true });
    }
  });
});

describe("a replaced store that cannot be copied", () => {
  test("is set aside as it was, and never listed as a backup", async () => {
    const home = makeHome("unreadable-store");
    let app = await startApp(home);
    try {
      await booted(app);
      await setTransactions(app, ["Imported over a broken store"]);
      const bytes = await app.inPage("return Array.from(await (await import('/js/db.js')).dbExport());");
      await app.inPage("await (await import('/js/db.js')).stageImport(new Uint8Array(args[0])); return null;", bytes);
      await app.quit();
      // The store as a broken disk would leave it: not a database at all.
      const broken = Buffer.from("not a database ".repeat(400));
      writeFileSync(join(home.appData, "tallyfern.db"), broken);
      for (const suffix of ["-wal", "-shm"]) rmSync(join(home.appData, "tallyfern.db" + suffix), { force: true });
      const before = backupFiles(home);

      app = await startApp(home);
      await booted(app);
      assert.deepEqual(await app.inPage("return dbExec(args[0]);", TRANSACTIONS), [{ name: "Imported over a broken store" }]);
      const added = backupFiles(home).filter((name) => !before.includes(name));
      assert.equal(added.length, 1, added.join());
      assert.match(added[0], /^backup-\d{8}T\d{9}Z-import\.db\.unchecked$/);
      assert.deepEqual(readFileSync(join(home.appData, "backups", added[0])), broken, "kept as it was");
      const listed = await app.inPage("return (await import('/js/backups/catalogue.js')).listBackups();");
      assert.deepEqual(listed.map((backup) => backup.name), [...before].reverse(), "the set-aside store is not offered");
    } finally {
      await app.quit();
      rmSync(home.home, { recursive: true, force: true });
    }
  });
});
