import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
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

/** Rows of `sql` in a copy of the database `file`, read by the sqlite3 program, so the file itself stays as it is. */
function rowsIn(file, sql, scratch) {
  const copy = join(scratch, "peek.db");
  copyFileSync(file, copy);
  try {
    const out = execFileSync("sqlite3", ["-json", copy, sql], { encoding: "utf8" }).trim();
    return out ? JSON.parse(out) : [];
  } finally {
    for (const suffix of ["", "-wal", "-shm"]) rmSync(copy + suffix, { force: true });
  }
}

/**
 * The desktop's default handler for folders in a test home: it writes each
 * address it is given to a file. Returns a function that reads them.
 */
function installRecordingFolderHandler(home) {
  const opened = join(home.home, "folders-opened.txt");
  const applications = join(home.data, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "recording-files.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording Files\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\nMimeType=inode/directory;\n`,
  );
  writeFileSync(join(home.config, "mimeapps.list"), "[Default Applications]\ninode/directory=recording-files.desktop\n");
  return () => (existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n").filter(Boolean) : []);
}

/** Records the file manager calls on the app's session bus until stopped; answers what it saw. */
function watchFileManagerCalls(app) {
  const monitor = spawn("dbus-monitor", ["--session", "interface='org.freedesktop.FileManager1'"], {
    env: app.environment,
    stdio: ["ignore", "pipe", "ignore"],
  });
  let seen = "";
  monitor.stdout.on("data", (chunk) => (seen += chunk));
  return {
    seen: () => seen,
    stop: () => monitor.kill(),
  };
}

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
  const reloaded = async () => {
    await app.waitFor(() => app.script("return window.__beforeReload === undefined && Boolean(document.querySelector('[data-data-target=importBtn]'))"),
      { message: "reload onto the data page" });
    assert.equal(await app.path(), "/data");
  };
  // Presses `button`, answers the question it asks with `answer` and, for
  // "ok", waits for the application to start again on the data page.
  // Answers the question that was asked.
  const pressAndAnswer = async (button, answer) => {
    await app.script("window.__beforeReload = true");
    await app.click(button);
    const { message } = await app.dialog();
    await app.answerDialog(answer);
    await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "the question to close" });
    if (answer === "ok") await reloaded();
    return message;
  };
  const importAndReload = () => pressAndAnswer("[data-data-target=importBtn]", "ok");
  const staged = () => existsSync(join(home.appData, "pending_import.db"));
  const backupFiles = () => {
    const folder = join(home.appData, "backups");
    return existsSync(folder) ? readdirSync(folder).sort() : [];
  };
  const exportStatus = () => app.script("return document.querySelector('[data-data-target=exportStatus]').textContent");
  let foldersOpened;

  before(async () => {
    home = makeHome("data");
    downloads = join(home.home, "Downloads");
    writeFileSync(join(home.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    foldersOpened = installRecordingFolderHandler(home);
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
    assert.equal(await exportStatus(), "", "nothing said before an export");
    await app.click("[data-data-target=downloadBtn]");
    const file = join(downloads, "tallyfern.sqlite3");
    await app.waitFor(() => completeDatabase(file), { message: file });
    assert.deepEqual(readdirSync(downloads), ["tallyfern.sqlite3"], "one file, no side files");
    await app.waitFor(async () => (await exportStatus()) === "Saved to ~/Downloads/tallyfern.sqlite3Show in Folder",
      { message: "the saved line" });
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
    assert.equal(await importAndReload(), "Replace all data with tallyfern.sqlite3? Your current data is kept as a backup.");
    assert.deepEqual(await page("return dbExec(args[0]);", FUND_ROWS), exported.rows);
    assert.equal(staged(), false);
  });

  test("an export says where the file went, and shows it in the file manager by the host's number only", async () => {
    await showDataPage();
    await app.click("[data-data-target=downloadBtn]");
    // The first export's file is there already: this one goes beside it, and the line names it.
    const file = join(downloads, "tallyfern (1).sqlite3");
    await app.waitFor(() => completeDatabase(file), { message: file });
    await app.waitFor(async () => (await exportStatus()) === "Saved to ~/Downloads/tallyfern (1).sqlite3Show in Folder",
      { message: "the saved line" });
    for (const [width, height, name] of [[1200, 800, "data-page-saved"], [700, 500, "data-page-saved-narrow"]]) {
      await app.resize(width, height);
      await app.windowShot(name);
    }
    await app.resize(1200, 800);

    // No file manager owns its name on the test's bus: the call is made, then the folder opens instead.
    const calls = watchFileManagerCalls(app);
    try {
      await new Promise((resolve) => setTimeout(resolve, 300));
      await app.click("[data-action='data#showSaved']");
      await app.waitFor(() => foldersOpened().length === 1, { message: "the folder opened" });
      assert.deepEqual(foldersOpened(), [downloads], "the folder, as the handler is given it");
      await app.waitFor(() => calls.seen().includes("member=ShowItems"), { message: "the ShowItems call" });
      assert.ok(calls.seen().includes(`"${pathToFileURL(file).href}"`), calls.seen());
    } finally {
      calls.stop();
    }

    // A file moved away since is named, not looked for.
    rmSync(file);
    await app.click("[data-action='data#showSaved']");
    await app.waitFor(async () => (await exportStatus()) === "Could not show the file: tallyfern (1).sqlite3 is no longer in ~/Downloads",
      { message: "the file gone" });

    // The page can name a download the host saved, nothing else.
    const refusals = await app.asyncScript(`
      const attempt = (args) => window.__TALLYFERN__.invoke("download:show", args).then(() => "shown", (e) => String(e.message ?? e));
      return [await attempt({ id: 99 }), await attempt({ id: 0 }), await attempt({ id: "/etc" }), await attempt({ path: "/etc/passwd" })];`);
    assert.deepEqual(refusals.map((text) => /no file was saved under that number|must be a whole number/.test(text)), [true, true, true, true], refusals.join("; "));
    assert.equal(foldersOpened().length, 1, "nothing else was opened");
  });

  test("an import asks first; Cancel changes nothing; OK imports, keeps the data it replaced as a backup and says what came in, and the backup restores the same way", async () => {
    const STATE = "SELECT name, amount, date FROM transactions WHERE deleted_at IS NULL ORDER BY name";
    const setState = (rows, months) => page(`
      await dbRun('DELETE FROM transactions');
      await dbRun('DELETE FROM budget_categories');
      await dbRun('DELETE FROM budgets');
      for (const [name, amount, date] of args[0]) await m.Transaction.create({ account_id: 1, name, amount, date });
      for (const month of args[1]) await m.Budget.findOrCreateForMonth(month, 1);
      return dbExec(args[2]);`, rows, months, STATE);
    // A name that would be markup if it were not escaped.
    const imported = join(home.home, "<b>old & new.sqlite3");
    const older = await setState([["Rent", 900, "2026-10-01"], ["Tea", 4.5, "2026-11-02"]], ["2026-11"]);
    writeFileSync(imported, Buffer.from(await page("return Array.from(await (await import('/js/db.js')).dbExport());")));
    const current = await setState(
      [["Bread", 3, "2026-10-05"], ["Coffee", 2.5, "2026-11-03"], ["Fuel", 40, "2026-12-01"], ["Gift", 25, "2026-12-04"]],
      ["2026-11", "2026-12"]);

    const backupsBefore = backupFiles();
    await showDataPage();
    await choose(imported);
    const question = "Replace all data with <b>old & new.sqlite3? Your current data is kept as a backup.";
    assert.equal(await pressAndAnswer("[data-data-target=importBtn]", "cancel"), question);
    assert.equal(await app.script("return window.__beforeReload"), true, "no reload");
    assert.deepEqual(await importState(), { file: "<b>old & new.sqlite3", disabled: false, status: "" });
    assert.equal(staged(), false);
    assert.deepEqual(backupFiles(), backupsBefore);
    assert.deepEqual(await page("return dbExec(args[0]);", STATE), current);

    assert.equal(await pressAndAnswer("[data-data-target=importBtn]", "ok"), question);
    assert.deepEqual(await page("return dbExec(args[0]);", STATE), older);
    const [kept] = backupFiles().filter((name) => !backupsBefore.includes(name));
    assert.match(kept, /-import\.db$/);
    const backup = join(home.appData, "backups", kept);
    assert.deepEqual(rowsIn(backup, STATE, home.home), current, "the replaced data is kept");
    const told = await app.script(`const notice = document.getElementById('import-result');
      return { text: notice.textContent, bold: notice.querySelectorAll('b').length,
        kept: document.querySelector('[data-backup="' + arguments[0] + '"] [data-taken-at]')?.textContent };`, kept);
    assert.equal(told.text, "Imported <b>old & new.sqlite3: 2 transactions over 2 months and 1 monthly budget. " +
      "Your previous data is kept as a backup below: to go back to it, restore it.");
    assert.equal(told.bold, 0, "the file's name is text");
    const [, y, mo, d, h, mi, sec] = /^backup-(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)/.exec(kept).map(Number);
    const keptAt = Date.UTC(y, mo - 1, d, h, mi, sec);
    assert.equal(told.kept, new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short" }).format(new Date(keptAt)));
    for (const [width, height, name] of [[1200, 800, "data-page-imported"], [700, 500, "data-page-imported-narrow"]]) {
      await app.resize(width, height);
      await app.windowShot(name);
    }
    await app.resize(1200, 800);

    // Told once: the page drawn again shows the cards only.
    await showDataPage();
    assert.equal(await app.script("return document.getElementById('import-result')"), null);

    const restoreQuestion = `Replace all data with the backup of ${told.kept}? Your current data is kept as one more backup first.`;
    const restoreButton = `[data-backup="${kept}"] button`;
    assert.equal(await pressAndAnswer(restoreButton, "cancel"), restoreQuestion);
    assert.equal(staged(), false);
    assert.deepEqual(await page("return dbExec(args[0]);", STATE), older);
    assert.equal(await pressAndAnswer(restoreButton, "ok"), restoreQuestion);
    assert.deepEqual(await page("return dbExec(args[0]);", STATE), current);
    const restoreBackup = backupFiles().filter((name) => name.endsWith("-restore.db")).at(-1);
    assert.deepEqual(rowsIn(join(home.appData, "backups", restoreBackup), STATE, home.home), older,
      "restoring keeps what it replaced in turn");
    assert.equal(await app.text("#import-result"), "Backup restored: 4 transactions over 3 months and 2 monthly budgets. " +
      "The data you had before restoring is kept as a backup below, so you can switch back the same way.");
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
      assert.deepEqual(await app.openDialogs(), [], `${name}: refused without asking`);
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
      expected: (await import('/js/migrations.js')).MIGRATIONS.map((m) => m.version).filter((v) => v > 18).sort((a, b) => a - b),
      rows: (await dbExec('SELECT name, amount, original_date FROM transactions')).map((r) => [r.name, r.amount, r.original_date]) };`);
    assert.deepEqual([store.column, store.rows], [1, [["Old coffee", 4.5, null]]]);
    // Every later version, those of later builds included.
    assert.deepEqual(store.versions.slice(0, 2), [19, 20]);
    assert.deepEqual(store.versions, store.expected);
  });
});
