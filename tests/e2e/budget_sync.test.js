// One budget on two computers: two apps, each with its own home, keyring and
// store, signed in to one account of one backend.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { App } from "./lib/app.js";
import { signIn } from "./lib/bank_fixtures.js";
import { request } from "../lib/backend_server.js";
import { bankAccount, budgetWithCategories, transactions } from "./transactions_helpers.js";

const PASSPHRASE = "fern valley budget 42";
// Texts and an amount the backend must never see in the clear.
const MERCHANT = "Zanzibar Bakery";
const CATEGORY = "Quetzal Groceries";
const AMOUNT = 4321.09;

const SIZES = [[1200, 800], [700, 500]];

/** Pictures at both window sizes, with `selector` scrolled into view (the top of the page without one). */
async function shots(app, name, selector = null) {
  for (const [width, height] of SIZES) {
    await app.resize(width, height);
    await app.script(
      "const target = arguments[0] && document.querySelector(arguments[0]); if (target) target.scrollIntoView({ block: 'center' }); else window.scrollTo(0, 0);",
      selector,
    );
    await app.windowShot(`budget-sync-${name}-${width}x${height}`);
  }
  await app.resize(1200, 800);
}

const rowOf = (app, id) => app.inPage("return (await dbExec('SELECT * FROM transactions WHERE id = ?', [args[0]]))[0] ?? null;", id);
const write = (app, sql, values = []) => app.inPage("await dbRun(args[0], args[1]); return null;", sql, values);
const syncState = (app) => app.script("return document.querySelector('[data-budget-sync-state]')?.dataset.budgetSyncState ?? 'off'");
const hostStatus = (app) => app.inPage("return (await import('/js/budget_sync/budget_sync.js')).syncHost().status();");
const syncNow = (app) => app.inPage("await (await import('/js/budget_sync/budget_sync.js')).syncNow(); return null;");
// What both stores must agree on, row for row.
const CONTENTS = `return {
  transactions: await dbExec('SELECT id, name, merchant_name, amount, date, account_id, budget_category_id, deleted_at FROM transactions ORDER BY id'),
  categories: await dbExec('SELECT id, budget_id, name, planned_amount FROM budget_categories ORDER BY id'),
  accounts: await dbExec('SELECT id, name FROM accounts ORDER BY id'),
};`;
const contents = (app) => app.inPage(CONTENTS);

async function sameContents(first, second, message) {
  let a;
  let b;
  try {
    await first.waitFor(async () => {
      [a, b] = await Promise.all([contents(first), contents(second)]);
      return JSON.stringify(a) === JSON.stringify(b);
    }, { timeout: 15000, message });
  } catch (error) {
    // Which rows differ, so a failure says more than "not equal".
    for (const table of Object.keys(a ?? {})) {
      const left = a[table].map((row) => JSON.stringify(row));
      const right = new Set(b[table].map((row) => JSON.stringify(row)));
      const onlyLeft = left.filter((row) => !right.has(row));
      const leftSet = new Set(left);
      const onlyRight = [...right].filter((row) => !leftSet.has(row));
      console.log("rows that differ in", table, a[table].length, b[table].length, onlyLeft.slice(0, 3), onlyRight.slice(0, 3));
    }
    throw error;
  }
  return a;
}

async function openData(app) {
  await app.visit("/data", "#budget-sync-create, #budget-sync-devices, #budget-sync-join");
}

/** Every file of a directory tree, for a search through its bytes. */
function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

describe("one budget on two computers", () => {
  let first;
  let second;
  let user;
  let ids;

  before(async () => {
    first = await App.start({ backend: true });
    user = await signIn(first);
    second = await App.start({ backendUrl: first.backend.baseUrl });
    const login = await request(first.backend.baseUrl, "/api/auth/login", {
      method: "POST",
      body: { email: user.email, password: user.password },
    });
    assert.equal(login.status, 200, JSON.stringify(login.body));
    await second.storeSession({ zelk_token: login.body.token, zelk_refresh_token: login.body.refresh_token });
    await second.useBackend(first.backend.baseUrl);

    const categories = await budgetWithCategories(first, "2026-12-01", [CATEGORY, "Rent"]);
    const account = await bankAccount(first, "Checking");
    ids = await transactions(first, [
      { account_id: account, name: MERCHANT, merchant_name: MERCHANT, amount: AMOUNT, budget_category_id: categories[CATEGORY] },
      { account_id: account, name: "Cinema", amount: 18 },
      { account_id: account, name: "Grocer", amount: 61.2 },
      { account_id: account, name: "Pharmacy", amount: 9.5 },
      { account_id: account, name: "Bookshop", amount: 22 },
    ]);
    // Something of the second computer's own, which joining replaces.
    await transactions(second, [{ name: "Only here", amount: 5 }]);
  });

  after(async () => {
    await second?.quit();
    await first?.quit();
  });

  test("turning sync on shows the recovery key once, and the status in the navigation", async () => {
    await openData(first);
    await shots(first, "setup", "#budget-sync-create");
    await first.type("#budget-sync-create input[name=passphrase]", PASSPHRASE);
    await first.type("#budget-sync-create input[name=repeated]", PASSPHRASE);
    await first.click("#budget-sync-create button[type=submit]");
    const key = await first.waitFor(() => first.script("return document.querySelector('[data-recovery-key]')?.textContent"),
      { timeout: 20000, message: "the recovery key" });
    assert.match(key, /^([0-9A-Z]{4}-){12}[0-9A-Z]{4}$/);
    await shots(first, "recovery-key", "#budget-sync-recovery");
    await first.click("[data-action~='budget-sync#keptKey']");
    await first.waitFor(() => first.script("return Boolean(document.querySelector('#budget-sync-devices [data-this-computer]'))"),
      { message: "the device list" });
    assert.equal(await first.script("return document.querySelector('[data-recovery-key]')"), null, "the key is gone for good");
    await first.waitFor(async () => (await syncState(first)) === "synced", { message: "synced" });
    await shots(first, "status");
  });

  test("joining: a wrong passphrase is refused and changes nothing; the right one brings the budget", async () => {
    const before = await contents(second);
    await openData(second);
    const joinRow = "#budget-sync-join [data-synced-budget]";
    await second.waitFor(() => second.script("return Boolean(document.querySelector(arguments[0]))", joinRow),
      { message: "the synced budget in the list" });
    await second.type(`${joinRow} input[name=secret]`, "not the passphrase");
    await second.click(`${joinRow} button[type=submit]`);
    const refusal = await second.waitFor(async () => {
      const text = await second.script("return document.querySelector('#budget-sync-join [role=status]')?.textContent ?? ''");
      return text.includes("does not open") ? text : null;
    }, { timeout: 20000, message: "the refusal" });
    assert.equal(refusal, "That passphrase or recovery key does not open this budget.");
    await shots(second, "join-refused", "#budget-sync-join");
    assert.deepEqual(await contents(second), before, "a wrong passphrase changes nothing");

    await second.script("document.querySelector(arguments[0]).value = ''", `${joinRow} input[name=secret]`);
    await second.type(`${joinRow} input[name=secret]`, PASSPHRASE);
    await second.click(`${joinRow} button[type=submit]`);
    await second.dialog();
    await second.answerDialog("ok");
    await second.waitFor(() => second.script("return Boolean(document.querySelector('#budget-sync-devices [data-this-computer]'))"),
      { timeout: 30000, message: "the joined budget's devices" });
    await sameContents(first, second, "the joined store to match");
    await second.waitFor(async () => (await syncState(second)) === "synced", { message: "the second synced" });
    await shots(second, "joined", "#budget-sync-devices");
  });

  test("an edit on one computer shows on the other within two seconds of its sync", async () => {
    await second.visit("/transactions", "#tx-count");
    const started = Date.now();
    await write(first, "UPDATE transactions SET name = ? WHERE id = ?", ["Cinema tickets", ids[1]]);
    await second.waitFor(() => second.script("return document.querySelector('#transactions-list').textContent.includes('Cinema tickets')"),
      { timeout: 2000 + 400 + 1500, interval: 25, message: "the edit on the other computer's page" });
    const took = Date.now() - started;
    console.log(`edit reached the other computer's page in ${took} ms (including the 400 ms pause after a change)`);
  });

  test("offline edits on both sides: different rows all kept, one field edited on both ends equal on both", async () => {
    await first.backend.halt();
    try {
      await write(first, "UPDATE transactions SET name = ? WHERE id = ?", ["Grocer (first)", ids[2]]);
      await write(second, "UPDATE transactions SET name = ? WHERE id = ?", ["Pharmacy (second)", ids[3]]);
      await write(first, "UPDATE transactions SET amount = ? WHERE id = ?", [23, ids[4]]);
      await write(second, "UPDATE transactions SET amount = ? WHERE id = ?", [24, ids[4]]);
      for (const app of [first, second]) {
        await app.waitFor(async () => (await syncState(app)) === "offline", { timeout: 8000, message: "offline" });
      }
      await shots(second, "offline");
    } finally {
      await first.backend.resume();
    }
    for (const app of [first, second]) await app.script("window.dispatchEvent(new Event('online'))");
    const merged = await sameContents(first, second, "both stores to agree after the network came back");
    const byId = Object.fromEntries(merged.transactions.map((row) => [row.id, row]));
    assert.equal(byId[ids[2]].name, "Grocer (first)");
    assert.equal(byId[ids[3]].name, "Pharmacy (second)");
    assert.ok([23, 24].includes(byId[ids[4]].amount), "one of the two amounts, the same on both");
  });

  test("a delete beats an older edit on the other computer", async () => {
    await first.backend.halt();
    try {
      await write(second, "UPDATE transactions SET name = ? WHERE id = ?", ["Bookshop (edited)", ids[4]]);
      await write(first, "DELETE FROM transactions WHERE id = ?", [ids[4]]);
    } finally {
      await first.backend.resume();
    }
    for (const app of [first, second]) await app.script("window.dispatchEvent(new Event('online'))");
    await sameContents(first, second, "both stores to agree on the delete");
    assert.equal(await rowOf(first, ids[4]), null);
    assert.equal(await rowOf(second, ids[4]), null);
  });

  // Names that do not compress make the import's batch travel in several parts.
  test("a 10,000-row statement import on one computer arrives on the other in under 5 s", async () => {
    const count = "return (await dbExec('SELECT count(*) AS n FROM transactions'))[0].n;";
    const before = await second.inPage(count);
    const seqBefore = (await hostStatus(second)).lastSeq;
    await first.inPage(
      `const { importStatement } = await import('/js/mvc/models/statement_import.js');
       const rows = Array.from({ length: 10000 }, (_, i) => ({ date: '2026-11-' + String(1 + (i % 28)).padStart(2, '0'),
         amount: -((i % 500) + 1) / 4, name: 'Statement row ' + i + ' ' + crypto.randomUUID(),
         merchantName: crypto.randomUUID(), importKey: 'key-' + i }));
       await importStatement({ newAccount: { name: 'Imported card', institution: 'Card Co', accountType: 'credit',
         subtype: 'credit card', mask: '1234' }, transactions: rows });
       return null;`,
    );
    const imported = Date.now();
    await second.waitFor(async () => (await second.inPage(count)) === before + 10000,
      { timeout: 5000, interval: 100, message: "the 10,000 rows on the other computer" });
    console.log(`10,000 imported rows reached the other computer's store in ${Date.now() - imported} ms`);
    assert.ok((await hostStatus(second)).lastSeq - seqBefore > 1, "the batch came in several parts");
    await sameContents(first, second, "the import to match row for row");
  });

  test("the backend's database holds no merchant name, amount or category name", async () => {
    const double = Buffer.alloc(8);
    const needles = [MERCHANT, CATEGORY, "Cinema tickets", String(AMOUNT)].map((text) => Buffer.from(text));
    double.writeDoubleBE(AMOUNT);
    needles.push(Buffer.from(double));
    double.writeDoubleLE(AMOUNT);
    needles.push(Buffer.from(double));
    const files = filesUnder(first.backend.dataDir);
    assert.ok(files.length > 0);
    for (const file of files) {
      const bytes = readFileSync(file);
      for (const needle of needles) assert.equal(bytes.indexOf(needle), -1, `${file} holds ${needle}`);
    }
  });

  test("a kill of either app during sync loses nothing", async () => {
    // Killed before its change could go: it goes with the next start's sync.
    await write(first, "UPDATE transactions SET name = ? WHERE id = ?", ["Said before the crash", ids[0]]);
    await first.kill();
    await first.restart();
    await second.waitFor(async () => (await rowOf(second, ids[0]))?.name === "Said before the crash",
      { timeout: 15000, message: "the change made before the kill" });
    // The receiving side killed: it takes the change in at its next start.
    await second.kill();
    await write(first, "UPDATE transactions SET name = ? WHERE id = ?", ["Sent while the other was down", ids[0]]);
    await first.waitFor(async () => (await hostStatus(first)).pending === 0,
      { message: "the change sent" });
    await second.restart();
    await sameContents(first, second, "the change to arrive after the restart");
  });

  test("a removed computer's later changes are refused", async () => {
    await openData(first);
    const other = "#budget-sync-devices [data-sync-device]:not(:has([data-this-computer])) button";
    await first.waitFor(() => first.script("return Boolean(document.querySelector(arguments[0]))", other),
      { message: "the other computer in the list" });
    await first.click(other);
    await first.dialog();
    await first.answerDialog("ok");
    await first.waitFor(() => first.script("return !document.querySelector(arguments[0])", other),
      { message: "the other computer gone from the list" });

    await write(second, "UPDATE transactions SET name = ? WHERE id = ?", ["After removal", ids[1]]);
    await syncNow(second).catch(() => null);
    await openData(second);
    await second.waitFor(() => second.script("return document.querySelector('#main-content').textContent.includes('removed from the synced budget')"),
      { timeout: 10000, message: "the removal told on the removed computer" });
    await shots(second, "removed", "#budget-sync-create");
    await syncNow(first);
    assert.notEqual((await rowOf(first, ids[1])).name, "After removal", "the removed computer's change never arrives");
  });
});
