import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { clearStore, go, inPage, redraw, startApp } from "./transactions_helpers.js";

const QUESTION = "This transaction is reconciled. Change it anyway?";

// An imported checking account that holds its whole history: its balance is
// 2,000 in less 85.40, 1,200, 4.60 and 50 out = 660.00. The March statement
// shows 714.60: the pay, the groceries and the rent, not the coffee.
const SEED = `await dbRun('DELETE FROM undo_steps');
  const item = await m.PlaidItem.create({ user_id: 1, institution_name: 'Harbor', institution_id: 'import' });
  const account = await m.Account.create({ plaid_item_id: item.id, plaid_account_id: 'imp-1', name: 'Checking', account_type: 'depository' });
  const ids = {};
  for (const [key, date, amount] of [['pay', '2026-03-01', -2000], ['groceries', '2026-03-03', 85.4], ['rent', '2026-03-10', 1200],
      ['coffee', '2026-03-20', 4.6], ['later', '2026-04-02', 50]]) {
    ids[key] = (await m.Transaction.create({ account_id: account.id, name: key, amount, date, pending: 0, is_income: 0, untracked: 0 })).id;
  }
  return { account: account.id, ids };`;

describe("reconciliation", () => {
  let app;
  let seeded;
  before(async () => {
    app = await startApp();
    await app.resize(1200, 800);
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await clearStore(app);
    await app.script("sessionStorage.clear()");
    seeded = await inPage(app, SEED);
  });

  const open = () => go(app, `/accounts/${seeded.account}/reconcile`, "#reconcile-page");
  const setStatement = async (date, balance) => {
    await app.script(
      `const date = document.getElementById('reconcile-date'); date.value = arguments[0];
       date.dispatchEvent(new Event('change', { bubbles: true }));`,
      date,
    );
    await app.waitFor(() => app.script(`return [...document.querySelectorAll('#reconcile-page *')].some((e) => e.textContent === 'Transactions up to ' + arguments[0])`, formatted(date)), { message: "rows of the statement's date" });
    await app.find("#reconcile-balance").clear();
    await app.type("#reconcile-balance", balance);
  };
  const tick = async (key) => {
    await app.click(`input[data-reconcile-row="${seeded.ids[key]}"]`);
    await app.waitFor(async () => (await stored(key)).cleared === 1, { message: `${key} kept as cleared` });
  };
  const figures = () =>
    app.script(`return ['cleared', 'statement', 'difference'].map((id) => document.getElementById('reconcile-' + id).textContent)
      .concat([document.getElementById('reconcile-finish').disabled, document.getElementById('reconcile-adjust').hidden ? null : document.getElementById('reconcile-adjust').textContent]);`);
  const listed = () => app.script("return [...document.querySelectorAll('input[data-reconcile-row]')].map((box) => [box.closest('li').querySelector('.truncate').textContent, box.checked])");
  const stored = (key) => inPage(app, "return (await dbExec('SELECT * FROM transactions WHERE id = ?', [args[0]]))[0];", seeded.ids[key]);
  const account = () => inPage(app, "return (await dbExec('SELECT reconciled_balance, reconciled_date FROM accounts WHERE id = ?', [args[0]]))[0];", seeded.account);
  const finish = (button) => redraw(app, () => app.click(button), "#reconcile-page");

  test("a statement reconciled to zero: the figures follow each tick and Finish marks the ticked rows", async () => {
    await open();
    assert.match(await app.text("[data-reconcile-start]"), /First reconciliation: starts from \$0\.00/);
    await setStatement("2026-03-31", "714.60");
    assert.deepEqual(await listed(), [["pay", false], ["groceries", false], ["rent", false], ["coffee", false]]);
    assert.deepEqual(await figures(), ["$0.00", "$714.60", "$714.60", true, "Book adjustment of $714.60 and finish"]);
    await tick("pay");
    await tick("groceries");
    assert.deepEqual(await figures(), ["$1,914.60", "$714.60", "-$1,200.00", true, "Book adjustment of -$1,200.00 and finish"]);
    await tick("rent");
    assert.deepEqual(await figures(), ["$714.60", "$714.60", "$0.00", false, null]);
    await app.windowShot("reconcile-1200x800");
    await app.resize(700, 500);
    await app.windowShot("reconcile-700x500");
    await app.resize(1200, 800);

    await finish("#reconcile-finish");
    assert.equal(await app.text("#reconcile-notice"), "Reconciled Checking to $714.60 on Mar 31, 2026: 3 transactions.");
    for (const key of ["pay", "groceries", "rent"]) assert.ok((await stored(key)).reconciled_at, key);
    assert.equal((await stored("coffee")).reconciled_at, null);
    assert.deepEqual(await account(), { reconciled_balance: 714.6, reconciled_date: "2026-03-31" });
    // The next statement starts where this one ended, up to today, with the coffee still to tick.
    assert.match(await app.text("[data-reconcile-start]"), /last reconciled balance, \$714\.60 on Mar 31, 2026/);
    assert.equal(await app.script("return document.getElementById('reconcile-balance').value"), "");
    assert.deepEqual(await listed(), [["coffee", false], ["later", false]]);
  });

  test("a remaining difference is booked as a cleared transfer, and Ctrl+Z takes the whole finish back", async () => {
    await open();
    await setStatement("2026-03-31", "710");
    for (const key of ["pay", "groceries", "rent"]) await tick(key);
    assert.deepEqual(await figures(), ["$714.60", "$710.00", "-$4.60", true, "Book adjustment of -$4.60 and finish"]);
    await finish("#reconcile-adjust");
    assert.equal(await app.text("#reconcile-notice"), "Reconciled Checking to $710.00 on Mar 31, 2026: 3 transactions, adjustment of -$4.60 booked.");
    const [adjustment] = await inPage(app, "return dbExec(\"SELECT * FROM transactions WHERE name = 'Reconciliation adjustment'\");");
    assert.equal(adjustment.amount, 4.6);
    assert.equal(adjustment.date, "2026-03-31");
    assert.deepEqual([adjustment.untracked, adjustment.is_income, adjustment.cleared, Boolean(adjustment.reconciled_at)], [1, 0, 1, true]);
    assert.deepEqual(await account(), { reconciled_balance: 710, reconciled_date: "2026-03-31" });
    const balance = await inPage(app, "return (await m.Account.withBalance(args[0])).balance;", seeded.account);
    assert.equal(balance, 655.4);

    await app.script("document.activeElement?.blur()");
    await redraw(app, () => app.pressWith(Key.CONTROL, "z"), "#reconcile-page");
    await app.waitFor(async () => (await account()).reconciled_balance === null, { message: "the finish undone" });
    assert.deepEqual(await account(), { reconciled_balance: null, reconciled_date: null });
    assert.equal((await inPage(app, "return dbExec(\"SELECT id FROM transactions WHERE name = 'Reconciliation adjustment'\");")).length, 0);
    for (const key of ["pay", "groceries", "rent"]) assert.equal((await stored(key)).reconciled_at, null, key);
    // The ticks stay, so the statement can be finished again at once.
    await app.waitFor(async () => (await listed()).length === 5, { message: "the rows back in the view" });
    assert.deepEqual(await listed(), [["pay", true], ["groceries", true], ["rent", true], ["coffee", false], ["later", false]]);
  });

  test("ticks and the statement are kept across leaving the view", async () => {
    await open();
    await setStatement("2026-03-31", "1914.60");
    await tick("pay");
    await tick("groceries");
    await go(app, "/accounts", "#accounts-page");
    await redraw(app, () => app.click(`a[data-reconcile-account="${seeded.account}"]`), "#reconcile-page");
    assert.equal(await app.script("return document.getElementById('reconcile-balance').value"), "1914.60");
    assert.equal(await app.script("return document.getElementById('reconcile-date').value"), "2026-03-31");
    assert.deepEqual(await listed(), [["pay", true], ["groceries", true], ["rent", false], ["coffee", false]]);
    assert.deepEqual(await figures(), ["$1,914.60", "$1,914.60", "$0.00", false, null]);
  });

  test("a reconciled row asks before an edit or a delete, and stays as it was when the user declines", async () => {
    await open();
    await setStatement("2026-03-31", "714.60");
    for (const key of ["pay", "groceries", "rent"]) await tick(key);
    await finish("#reconcile-finish");

    await go(app, `/transactions?account_id=${seeded.account}`, "#tx-count");
    const editRent = async () => {
      await app.click(`button[data-edit-transaction="${seeded.ids.rent}"]`);
      await app.waitFor(() => app.script("return Boolean(document.getElementById('edit-transaction-form'))"), { message: "edit dialog" });
      await app.script("document.querySelector('#edit-transaction-form input[name=amount]').value = '1250'");
      await app.click('#edit-transaction-form button[type="submit"]');
      assert.equal((await app.dialog()).message, QUESTION);
    };
    await editRent();
    await app.answerDialog("cancel");
    await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "the question answered" });
    assert.equal((await stored("rent")).amount, 1200);
    await app.click(`#edit-transaction-form [data-delete-transaction]`);
    assert.equal((await app.dialog()).message, QUESTION);
    await app.answerDialog("cancel");
    await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "the question answered" });
    assert.equal((await stored("rent")).deleted_at, null);
    // Said yes to, the change is saved.
    await app.script("document.getElementById('modal').replaceChildren()");
    await editRent();
    await redraw(app, () => app.answerDialog("ok"));
    assert.equal((await stored("rent")).amount, 1250);
  });

  test("the list of one account shows the balance after each row, across pages", async () => {
    // 35 more rows of 10 out after the five: 660 − 350 = 310 now.
    await inPage(app, `for (let i = 1; i <= 35; i++) await m.Transaction.create({ account_id: args[0], name: 'Row ' + i, amount: 10,
      date: '2026-05-' + String(Math.ceil(i / 2)).padStart(2, '0'), pending: 0, is_income: 0, untracked: 0 }); return null;`, seeded.account);
    await go(app, "/accounts", "#accounts-page");
    assert.equal(await app.text(`[data-account-id="${seeded.account}"] .account-balance`), "$310.00");
    await go(app, `/transactions?account_id=${seeded.account}`, "#tx-count");
    await app.script("document.getElementById('scroll-sentinel')?.scrollIntoView()");
    await app.waitFor(async () => (await app.text("#tx-count")) === "1–40 of 40", { message: "the second page" });
    const shown = await app.script("return [...document.querySelectorAll('#transactions-list .tx-row .tx-running-balance')].map((e) => e.textContent)");
    // Newest first: 310 after the newest, 10 more before each older May row, then 660 after 'later', 710 after the coffee…
    const expected = [...Array.from({ length: 35 }, (_, i) => 310 + 10 * i), 660, 710, 714.6, 1914.6, 2000].map(
      (n) => "$" + n.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 }),
    );
    assert.deepEqual(shown, expected);
    // A month of the list starts from the balance after its newest row.
    await go(app, `/transactions?account_id=${seeded.account}&month=2026-03`, "#tx-count");
    const march = await app.script("return [...document.querySelectorAll('#transactions-list .tx-running-balance')].map((e) => e.textContent)");
    assert.deepEqual(march, ["$710.00", "$714.60", "$1,914.60", "$2,000.00"]);
  });
});

function formatted(date) {
  const [year, month, day] = date.split("-").map(Number);
  return `${["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][month - 1]} ${day}, ${year}`;
}
