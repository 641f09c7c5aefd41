import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, renameSync, rmSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome } from "./lib/app.js";

const TABLES = [
  "accounts",
  "budget_categories",
  "budget_settings",
  "budgets",
  "carry_cache",
  "carry_generation_cache",
  "carry_month_cache",
  "category_groups",
  "merchant_rules",
  "plaid_items",
  "schedule_postings",
  "schedules",
  "schema_migrations",
  "sinking_funds",
  "sync_aliases",
  "sync_clocks",
  "sync_inbox",
  "sync_outbox",
  "sync_seen",
  "sync_split_flags",
  "sync_state",
  "transaction_splits",
  "transactions",
  "undo_steps",
  "users",
];
const INDEXES = [
  "index_accounts_on_plaid_account_id",
  "index_budget_categories_on_budget_id",
  "index_budgets_on_user_id_and_month",
  "index_category_groups_on_position",
  "index_schedule_postings_on_schedule_id_and_scheduled_date",
  "index_transaction_splits_on_budget_category_id",
  "index_transaction_splits_on_budget_category_id_and_transaction_id",
  "index_transaction_splits_on_transaction_id",
  "index_transactions_live_on_budget_category_id_and_date",
  "index_transactions_on_account_id_and_deleted_at_and_date",
  "index_transactions_on_account_id_and_import_key",
  "index_transactions_on_budget_category_id",
  "index_transactions_on_date",
  "index_transactions_on_deleted_at",
  "index_transactions_on_deleted_at_and_date",
  "index_transactions_on_plaid_transaction_id",
  "index_transactions_spending_on_budget_category_id_and_amount",
  "index_transactions_spending_on_date_and_amount",
  "index_transactions_unassigned_on_deleted_at_and_date_and_amount",
  "index_undo_steps_on_position",
  "index_users_on_email",
];

// A trigger on the bookkeeping table logs each recorded version, in order.
const VERSION_LOG = [
  "CREATE TABLE IF NOT EXISTS version_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, version INTEGER)",
  `CREATE TRIGGER IF NOT EXISTS log_version AFTER INSERT ON schema_migrations
   BEGIN INSERT INTO version_log (version) VALUES (NEW.version); END`,
];

// Builds a store of an earlier build in the data directory, under another name:
// the migrations up to 18, the versions given, and a duplicate pair of bank rows.
const BUILD_OLD_STORE = `
  const [file, versions, addOriginalDate, log, addImportKey] = args;
  const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');
  const { MIGRATIONS } = await import('/js/migrations.js');
  const db = await SqlDatabase.load('sqlite:' + file);
  for (const { version, sql } of MIGRATIONS) if (version <= 18) await db.execute(sql);
  if (addOriginalDate) await db.execute('ALTER TABLE transactions ADD COLUMN original_date TEXT');
  if (addImportKey) await db.execute('ALTER TABLE transactions ADD COLUMN import_key TEXT');
  for (const version of versions) await db.execute('INSERT INTO schema_migrations (version) VALUES (?)', [version]);
  for (const sql of log) await db.execute(sql);
  for (const id of ['p-1', 'p-2']) {
    await db.execute('INSERT INTO transactions (account_id, plaid_transaction_id, name, amount, date) VALUES (?, ?, ?, ?, ?)',
      [1, id, 'Coffee', 4.5, '2024-03-02']);
  }
  await db.close();`;

// Boot runs after the document has loaded; the store is ready once the shell or the failure shows.
async function startApp(options) {
  const app = await App.start(options);
  await app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav') || document.body.textContent.startsWith('DB init failed'))"), { message: "boot" });
  return app;
}

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
// Versions after 20, in the order they run.
const LATER_VERSIONS = [...range(21, 48), 50, ...range(53, 55), ...range(60, 68), 72, 80];
const ALL_VERSIONS = [...range(1, 20), ...LATER_VERSIONS];

describe("schema migrations at start", () => {
  let app;
  let home;
  const restartWith = async (fixture) => {
    await app.quit();
    if (fixture) {
      for (const suffix of ["", "-wal", "-shm"]) rmSync(join(home.appData, "tallyfern.db" + suffix), { force: true });
      renameSync(join(home.appData, fixture), join(home.appData, "tallyfern.db"));
    }
    app = await startApp({ home });
  };
  const storeState = () =>
    app.asyncScript(`
      const { dbExec } = await import('/js/db.js');
      const names = async (type) => (await dbExec(
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name", [type])).map((r) => r.name);
      const logged = await dbExec("SELECT name FROM sqlite_master WHERE name = 'version_log'");
      return {
        tables: (await names('table')).filter((name) => name !== 'version_log'),
        indexes: await names('index'),
        columns: (await dbExec("SELECT name FROM pragma_table_info('transactions')")).map((r) => r.name),
        versions: (await dbExec('SELECT version FROM schema_migrations ORDER BY version')).map((r) => r.version),
        log: logged.length ? (await dbExec('SELECT version FROM version_log ORDER BY seq')).map((r) => r.version) : null,
        bankIds: (await dbExec('SELECT plaid_transaction_id AS id FROM transactions ORDER BY id')).map((r) => r.id),
        shell: Boolean(document.getElementById('app-nav')),
      };`);

  before(async () => {
    home = makeHome("migrations");
    app = await startApp({ home });
  });
  after(async () => {
    await app?.quit();
    rmSync(home.home, { recursive: true, force: true });
  });

  test("a new store gets every table, index and column and every version; a second start applies nothing", async () => {
    const fresh = await storeState();
    assert.deepEqual(fresh.tables, TABLES);
    assert.deepEqual(fresh.indexes, INDEXES);
    assert.ok(fresh.columns.includes("original_date"));
    assert.ok(fresh.columns.includes("import_key"));
    assert.ok(fresh.columns.includes("hand_edits"));
    assert.deepEqual(fresh.versions, ALL_VERSIONS);
    assert.equal(fresh.shell, true);

    const logged = await app.asyncScript(`
      const { dbRun } = await import('/js/db.js');
      for (const sql of args[0]) await dbRun(sql);
      await dbRun('INSERT INTO transactions (account_id, plaid_transaction_id, name, amount, date) VALUES (?, ?, ?, ?, ?)', [1, 'p-1', 'Tea', 3, '2024-01-01']);
      await dbRun('INSERT INTO transactions (account_id, plaid_transaction_id, name, amount, date) VALUES (?, ?, ?, ?, ?)', [1, 'p-2', 'Tea', 3, '2024-01-01']);
      return true;`, VERSION_LOG);
    assert.equal(logged, true);
    await restartWith(null);
    const again = await storeState();
    assert.deepEqual(again.log, [], "no version recorded again");
    assert.deepEqual(again.bankIds, ["p-1", "p-2"], "the duplicate removal did not run again");
  });

  // Each case is a store of an earlier build put in place before a start.
  const later = LATER_VERSIONS;
  const cases = [
    { name: "versions 1 to 18 get 20, then 19, then the later ones", versions: range(1, 18), originalDate: false, log: [20, 19, ...later] },
    { name: "versions 1 to 18 and 20 get 19 and the later ones", versions: [...range(1, 18), 20], originalDate: true, log: [19, ...later] },
    { name: "a store with original_date but no row for 20 is recorded as having it", versions: range(1, 18), originalDate: true, log: [20, 19, ...later] },
    { name: "a store of versions 1 to 20 gains only the later ones", versions: range(1, 20), originalDate: true, log: later,
      bankIds: ["p-1", "p-2"] },
    { name: "a store with import_key but no row for 29 is recorded as having it", versions: range(1, 20), originalDate: true, importKey: true,
      log: later, bankIds: ["p-1", "p-2"] },
  ];
  test("a store of versions 1 to 32: a split row drops its leftover category, an imported balance stands at its import's newest row", async () => {
    const built = await app.asyncScript(`
      const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');
      const { MIGRATIONS } = await import('/js/migrations.js');
      const db = await SqlDatabase.load('sqlite:' + args[0]);
      for (const { version, sql } of MIGRATIONS) {
        if (version > 32) continue;
        await db.execute(sql);
        await db.execute('INSERT INTO schema_migrations (version) VALUES (?)', [version]);
      }
      const row = (name, category, date, created) => db.execute(
        'INSERT INTO transactions (account_id, name, amount, date, budget_category_id, created_at) VALUES (1, ?, 10, ?, ?, ?)',
        [name, date, category, created]);
      await row('Both', 5, '2024-03-02', 'x');
      await db.execute('INSERT INTO transaction_splits (transaction_id, budget_category_id, amount) VALUES (1, 6, 4), (1, 7, 6)');
      await row('Direct', 6, '2024-03-03', 'x');
      await db.execute("INSERT INTO plaid_items (id, user_id, institution_id, access_token, item_id) VALUES (9, 1, 'import', 'import', 'import')");
      await db.execute("INSERT INTO accounts (id, plaid_item_id, plaid_account_id, name, current_balance, created_at) VALUES (1, 9, 'import-a', 'Imported', 500, '2024-03-10T00:00:00.000Z')");
      await row('First import, newest', null, '2024-03-09', '2024-03-10T00:00:00.000Z');
      await row('First import', null, '2024-03-01', '2024-03-10T00:00:00.000Z');
      await row('Later import', null, '2024-04-01', '2024-04-10T00:00:00.000Z');
      await db.close();
      return true;`, "old32.db");
    assert.equal(built, true);
    await restartWith("old32.db");
    const state = await app.asyncScript(`
      const { dbExec } = await import('/js/db.js');
      return [
        (await dbExec('SELECT name, budget_category_id FROM transactions WHERE budget_category_id IS NOT NULL OR id = 1 ORDER BY id')),
        (await dbExec('SELECT COUNT(*) AS n FROM transaction_splits'))[0].n,
        (await dbExec('SELECT balance_date FROM accounts'))[0].balance_date,
      ];`);
    assert.deepEqual(state, [[{ name: "Both", budget_category_id: null }, { name: "Direct", budget_category_id: 6 }], 2, "2024-03-09"]);
  });

  for (const { name, versions, originalDate, importKey = false, log, bankIds = ["p-1"] } of cases) {
    test(name, async () => {
      const built = await app.asyncScript(`${BUILD_OLD_STORE} return true;`, "old.db", versions, originalDate, VERSION_LOG, importKey);
      assert.equal(built, true);
      assert.ok(existsSync(join(home.appData, "old.db")));
      await restartWith("old.db");
      const state = await storeState();
      assert.equal(state.shell, true, "boot went on");
      assert.deepEqual(state.log, log);
      assert.deepEqual(state.versions, ALL_VERSIONS);
      assert.ok(state.columns.includes("original_date"));
      assert.ok(state.columns.includes("import_key"));
      assert.deepEqual(state.indexes, INDEXES);
      assert.deepEqual(state.bankIds, bankIds, "version 19 removes the later duplicate when it runs");
    });
  }
});
