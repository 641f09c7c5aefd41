import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App } from "./lib/app.js";
import { confirmSync, connectBank, signIn } from "./lib/bank_fixtures.js";
import { chooseCategory, clearStore, go, inPage, redraw, startApp } from "./transactions_helpers.js";

// Categories by month: "<group>/<name>". March has every one; May has its own
// "Everyday" group row (groups are matched by name) without Subscriptions;
// June has a budget without Groceries.
const MONTHS = {
  "2026-03": ["Everyday/Groceries", "Everyday/Coffee", "Everyday/Shopping", "Everyday/Subscriptions", "Everyday/Deals", "Home/Groceries", "Everyday/<i>Tea</i>"],
  "2026-05": ["Everyday/Groceries", "Everyday/Coffee", "Everyday/Shopping", "Everyday/Deals"],
  "2026-06": ["Everyday/Coffee"],
};

/** Budgets, groups and categories of MONTHS; answers { "2026-03 Everyday/Groceries": id, … }. */
function categories(app) {
  return inPage(
    app,
    `await dbRun('DELETE FROM merchant_rules');
     const ids = {};
     for (const [month, names] of Object.entries(args[0])) {
       const budget = await m.Budget.findOrCreateForMonth(month, 1);
       const groups = {};
       for (const full of names) {
         const group = full.slice(0, full.indexOf('/'));
         const name = full.slice(full.indexOf('/') + 1);
         groups[group] ??= (await m.CategoryGroup.create({ name: group, position: 0 })).id;
         ids[month + ' ' + full] = (await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: groups[group], name, planned_amount: 0 })).id;
       }
     }
     return ids;`,
    MONTHS,
  );
}

/** Stores rules in order (older first): [pattern, category id]. */
function rules(app, list) {
  return inPage(app, `const ids = []; for (const [pattern, id] of args[0]) ids.push((await m.MerchantRule.createFor(pattern, id)).id); return ids;`, list);
}

function addTransactions(app, rows) {
  return inPage(
    app,
    `const ids = [];
     for (const attrs of args[0]) {
       const row = await m.Transaction.create({ account_id: 1, amount: 10, pending: 0, is_income: 0, untracked: 0, ...attrs });
       ids.push(row?.id ?? (await dbExec('SELECT MAX(id) AS id FROM transactions'))[0].id);
     }
     return ids;`,
    rows,
  );
}

const categoryOf = (app, id) => inPage(app, "return (await dbExec('SELECT budget_category_id AS c FROM transactions WHERE id = ?', [args[0]]))[0].c;", id);

describe("merchant rules", () => {
  let app;
  let ids;
  let scratch;
  before(async () => {
    app = await startApp();
    // The start page draws late on a busy machine; it must not replace the pages under test.
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content .sk-page-header'))"), { message: "the start page" });
    scratch = mkdtempSync(join(tmpdir(), "tallyfern-rules-"));
  });
  after(async () => {
    await app?.quit();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });
  beforeEach(async () => {
    await clearStore(app);
    ids = await categories(app);
  });

  const text = (css) => app.script("return document.querySelector(arguments[0])?.textContent.trim() ?? null", css);
  const applyToUnassigned = async () => {
    await app.script("document.getElementById('rules-status').textContent = ''");
    await app.click("#rules-apply");
    await app.waitFor(() => text("#rules-status"), { message: "the apply result" });
    return text("#rules-status");
  };

  test("Apply to unassigned: month mapping, longest pattern, newest rule, case, literal % and _, and the user's decisions stay", async () => {
    const c = (key) => ids[key];
    await rules(app, [
      ["trader joe", c("2026-03 Everyday/Groceries")],
      ["COFFEE", c("2026-03 Everyday/Coffee")],
      ["amazon", c("2026-03 Everyday/Shopping")],
      ["  Amazon Prime ", c("2026-03 Everyday/Subscriptions")],
      ["50%", c("2026-03 Everyday/Deals")],
      ["a_b", c("2026-03 Everyday/Deals")],
      ["corner", c("2026-03 Everyday/Coffee")],
      ["CORNER", c("2026-03 Everyday/Groceries")],
      ["grocer", c("2026-03 Home/Groceries")],
    ]);
    // [merchant_name, name, date, the user's own marks, the category expected afterwards]
    const table = [
      ["Trader Joe's #552", "TJ 552", "2026-05-03", {}, c("2026-05 Everyday/Groceries")],
      ["Trader Joe's", null, "2026-06-10", {}, null], // June has no Groceries
      [null, "TRADER JOE'S 123", "2026-03-02", {}, c("2026-03 Everyday/Groceries")],
      ["", "trader joe's", "2026-03-04", {}, c("2026-03 Everyday/Groceries")],
      ["Blue Bottle Coffee", null, "2026-05-04", {}, c("2026-05 Everyday/Coffee")],
      ["Amazon Prime", null, "2026-03-05", {}, c("2026-03 Everyday/Subscriptions")],
      ["AMAZON PRIME VIDEO", null, "2026-05-05", {}, null], // the longer rule wins and May has no Subscriptions
      ["AMAZON MKTPLACE", null, "2026-05-06", {}, c("2026-05 Everyday/Shopping")],
      ["Shoe 50% Sale", null, "2026-05-07", {}, c("2026-05 Everyday/Deals")],
      ["Shoe 50 Sale", null, "2026-05-07", {}, null],
      ["A_B Hardware", null, "2026-05-08", {}, c("2026-05 Everyday/Deals")],
      ["AXB Hardware", null, "2026-05-08", {}, null],
      ["Corner Store", null, "2026-05-09", {}, c("2026-05 Everyday/Groceries")], // equal length: the newer rule
      ["Green Grocer", null, "2026-03-09", {}, c("2026-03 Home/Groceries")], // same name, the rule's own group
      ["Green Grocer", null, "2026-05-09", {}, null], // May has no Home/Groceries
      ["Whole Foods", null, "2026-05-10", {}, null],
      ["Trader Joe's", null, "2026-05-11", { budget_category_id: c("2026-05 Everyday/Coffee") }, c("2026-05 Everyday/Coffee")],
      ["Trader Joe's", null, "2026-05-12", { is_income: 1 }, null],
      ["Trader Joe's", null, "2026-05-13", { untracked: 1 }, null],
      ["Trader Joe's", null, "2026-05-14", { split: true }, null],
      ["Trader Joe's", null, "2026-05-15", { deleted_at: "2026-05-16T00:00:00.000Z" }, null],
    ];
    const rowIds = await addTransactions(
      app,
      table.map(([merchant_name, name, date, { split, ...marks }]) => ({ merchant_name, name, date, ...marks })),
    );
    for (const [i, [, , , { split }]] of table.entries()) {
      if (split) await inPage(app, "await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: args[1], amount: 5 }); return null;", rowIds[i], c("2026-05 Everyday/Coffee"));
    }

    await go(app, "/rules", "#rules-list");
    assert.equal(await applyToUnassigned(), "Assigned 10 transactions.");
    for (const [i, [merchant, name, date, marks, expected]] of table.entries()) {
      assert.equal(await categoryOf(app, rowIds[i]), expected, `${merchant ?? name} ${date} ${JSON.stringify(marks)}`);
    }
    assert.equal(await applyToUnassigned(), "No unassigned transaction matches a rule.");
  });

  test("the rules page lists each rule with its category and matches, all as text, and adds, edits and deletes rules", async () => {
    await rules(app, [
      ["<b>Bold</b> & Co", ids["2026-03 Everyday/<i>Tea</i>"]],
      ["a_b", ids["2026-03 Everyday/Deals"]],
    ]);
    await addTransactions(app, [
      { merchant_name: "<b>BOLD</b> & CO", date: "2026-03-01" },
      { name: "a_b one", date: "2026-03-02" },
      { name: "A_B two", date: "2026-05-02", is_income: 1 },
      { name: "axb", date: "2026-05-02" },
      { name: "a_b gone", date: "2026-05-02", deleted_at: "2026-05-03T00:00:00.000Z" },
    ]);
    // The transaction list links to the page.
    await go(app, "/transactions", "#tx-count");
    await redraw(app, () => app.click("#main-content a[data-navigate='/rules']"), "#rules-list");
    const listed = () =>
      app.script(`return [...document.querySelectorAll('#rules-list tbody tr')].map((row) =>
        [...row.querySelectorAll('.rule-pattern, .rule-category, .rule-count')].map((cell) => cell.textContent.trim()))`);
    assert.deepEqual(await listed(), [
      ["<b>Bold</b> & Co", "<i>Tea</i> · Everyday", "1 transaction"],
      ["a_b", "Deals · Everyday", "2 transactions"],
    ]);
    assert.equal(await app.script("return document.querySelector('#rules-page b, #rules-page i')"), null);
    // The window shows a drawing a few frames after the page made it.
    await app.asyncScript("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
    await sleep(500);
    await app.windowShot("merchant-rules-page");

    // Adding: the pattern is trimmed; one choice per category name and group, the newest month's.
    await redraw(app, () => app.click("#main-content a[data-navigate='/rules/new']"), "#rule-form");
    assert.deepEqual(
      await app.script(`return [...document.querySelectorAll('#rule-form optgroup')].map((g) =>
        [g.label, ...[...g.querySelectorAll('option')].map((o) => [o.textContent, Number(o.value)])])`),
      [
        ["Everyday", ["<i>Tea</i>", ids["2026-03 Everyday/<i>Tea</i>"]], ["Coffee", ids["2026-06 Everyday/Coffee"]],
          ["Deals", ids["2026-05 Everyday/Deals"]], ["Groceries", ids["2026-05 Everyday/Groceries"]],
          ["Shopping", ids["2026-05 Everyday/Shopping"]], ["Subscriptions", ids["2026-03 Everyday/Subscriptions"]]],
        ["Home", ["Groceries", ids["2026-03 Home/Groceries"]]],
      ].map(([label, ...options]) => [label, ...options.sort((a, b) => a[0].localeCompare(b[0]))]),
    );
    const submit = (pattern, categoryId) =>
      app.script(`const form = document.getElementById('rule-form');
        form.pattern.value = arguments[0]; form.budget_category_id.value = String(arguments[1]); form.requestSubmit();`, pattern, categoryId);
    await submit("   ", ids["2026-05 Everyday/Groceries"]);
    await app.waitFor(() => text("#rule-form-error"), { message: "the empty pattern refused" });
    assert.equal(await text("#rule-form-error"), "Enter the text a merchant or name must contain.");
    await redraw(app, () => submit("  Whole Foods  ", ids["2026-05 Everyday/Groceries"]), "#rules-list");
    assert.deepEqual((await listed()).map((row) => row.slice(0, 2)), [
      ["<b>Bold</b> & Co", "<i>Tea</i> · Everyday"],
      ["a_b", "Deals · Everyday"],
      ["Whole Foods", "Groceries · Everyday"],
    ]);

    // Editing a rule made in March preselects the newest month's category of its name.
    const [{ id: aB }] = await inPage(app, "return dbExec(\"SELECT id FROM merchant_rules WHERE pattern = 'a_b'\");");
    await go(app, `/rules/${aB}/edit`, "#rule-form");
    assert.equal(await app.script("return document.getElementById('rule-form').budget_category_id.value"), String(ids["2026-05 Everyday/Deals"]));
    await redraw(app, () => submit("a_b two", ids["2026-03 Home/Groceries"]), "#rules-list");
    assert.deepEqual((await listed())[1], ["a_b two", "Groceries · Home", "1 transaction"]);

    await app.click(`#rules-list tr[data-rule-id="${aB}"] button`);
    assert.equal((await app.dialog()).message, 'Delete the rule for "a_b two"?');
    await app.answerDialog("ok");
    await app.waitFor(async () => (await listed()).length === 2, { message: "the rule gone" });
    assert.deepEqual((await listed()).map((row) => row[0]), ["<b>Bold</b> & Co", "Whole Foods"]);

    // A rule whose category was deleted says so.
    await inPage(app, "await m.BudgetCategory.destroy(args[0]); return null;", ids["2026-03 Everyday/<i>Tea</i>"]);
    await go(app, "/rules", "#rules-list");
    assert.deepEqual((await listed())[0], ["<b>Bold</b> & Co", "Category deleted", "1 transaction"]);
  });

  test("assigning a row offers a rule for its merchant, in the list and in the queue, unless the rules already say so", async () => {
    const may = (name) => ids[`2026-05 Everyday/${name}`];
    const [first, second, third] = await addTransactions(app, [
      { merchant_name: "Green <Leaf> & Co", name: "GL 1", date: "2026-05-02" },
      { merchant_name: null, name: "Green <Leaf> & Co 2", date: "2026-05-03" },
      { merchant_name: "Green <Leaf> & Co", date: "2026-05-04" },
    ]);
    const offer = () => app.script("const o = document.querySelector('#transactions-list .rule-offer'); return o && { text: o.querySelector('button').textContent, row: o.closest('.tx-row')?.dataset.transactionId ?? null };");

    // The queue: the row leaves, and the offer takes its place.
    await go(app, "/transactions/unassigned", "#tx-count");
    await redraw(app, () => chooseCategory(app, first, may("Groceries")));
    await app.waitFor(offer, { message: "the offer" });
    assert.deepEqual(await offer(), { text: "Always use Groceries for Green <Leaf> & Co", row: null });
    await app.click("#transactions-list .rule-offer-accept");
    await app.waitFor(() => text(".rule-offer-saved"), { message: "the rule saved" });
    assert.equal(await text(".rule-offer-saved"), "Rule saved: Green <Leaf> & Co → Groceries.");
    assert.deepEqual(await inPage(app, "return dbExec('SELECT pattern, budget_category_id FROM merchant_rules');"),
      [{ pattern: "Green <Leaf> & Co", budget_category_id: may("Groceries") }]);

    // The list: the offer sits in the row. The rule already gives Groceries, so choosing it offers nothing.
    await go(app, "/transactions", "#tx-count");
    await redraw(app, () => chooseCategory(app, third, may("Groceries")));
    await sleep(1000);
    assert.equal(await offer(), null);
    await redraw(app, () => chooseCategory(app, second, may("Coffee")));
    await app.waitFor(offer, { message: "the offer in the row" });
    assert.deepEqual(await offer(), { text: "Always use Coffee for Green <Leaf> & Co 2", row: String(second) });
    await app.windowShot("merchant-rules-offer");
    await app.click(`.tx-row[data-transaction-id="${second}"] .rule-offer button[aria-label]`);
    assert.equal(await offer(), null);
    assert.equal(await app.script("return document.querySelector('#transactions-list b, #transactions-list leaf')"), null);
    assert.equal(await inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM merchant_rules'))[0].n;"), 1);
  });

  test("a statement import gives its new rows their rule's category and leaves rows it already had alone", async () => {
    await rules(app, [["trader joe", ids["2026-03 Everyday/Groceries"]]]);
    const file = (name, lines) => {
      const path = join(scratch, name);
      writeFileSync(path, ["Date,Description,Amount", ...lines].join("\n") + "\n");
      return path;
    };
    const importFile = async (path, account) => {
      await go(app, "/imports/new", "#import-file");
      await (await app.find("#import-file")).sendKeys(path);
      await app.waitFor(() => app.script("return Boolean(document.querySelector('#import-preview'))"), { message: "the preview" });
      if (account) {
        await app.script(`document.getElementById('import-details').insertAdjacentHTML('beforeend', '<i id="e2e-stale"></i>');
          const field = document.querySelector('#import-details [name="account"]'); field.value = arguments[0];
          field.dispatchEvent(new Event('change', { bubbles: true }));`, String(account));
        await app.waitFor(() => app.script("return !document.getElementById('e2e-stale') && Boolean(document.querySelector('#import-preview'))"), { message: "the account chosen" });
      }
      await app.click("#import-submit");
      await app.waitFor(() => text("#import-result, #import-status"), { message: "the import" });
      return text("#import-result, #import-status");
    };
    const stored = () => inPage(app, "return dbExec('SELECT name, budget_category_id AS category FROM transactions ORDER BY id');");

    const first = await importFile(file("may.csv", ["2026-05-03,TRADER JOE'S #12,-20.00", "2026-05-04,WHOLE FOODS,-30.00"]));
    assert.equal(first, "Imported 2 transactions into Imported · may. 1 was assigned by your rules.");
    const [{ id: account }] = await inPage(app, "return dbExec('SELECT id FROM accounts');");
    assert.deepEqual(await stored(), [
      { name: "TRADER JOE'S #12", category: ids["2026-05 Everyday/Groceries"] },
      { name: "WHOLE FOODS", category: null },
    ]);

    await rules(app, [["whole foods", ids["2026-03 Everyday/Coffee"]]]);
    const later = await importFile(
      file("may_later.csv", ["2026-05-03,TRADER JOE'S #12,-20.00", "2026-05-04,WHOLE FOODS,-30.00", "2026-05-09,WHOLE FOODS MARKET,-7.00"]),
      account,
    );
    assert.equal(later, "Imported 1 transaction into Imported · may. 1 was assigned by your rules. 2 were already there and left out.");
    assert.deepEqual(await stored(), [
      { name: "TRADER JOE'S #12", category: ids["2026-05 Everyday/Groceries"] },
      { name: "WHOLE FOODS", category: null },
      { name: "WHOLE FOODS MARKET", category: ids["2026-05 Everyday/Coffee"] },
    ]);
  });
});

describe("merchant rules in bank sync", () => {
  let app;
  let user;
  let bank;
  let ids;
  const control = (path, body) => app.backend.control(path, { external_id: bank.externalId, ...body });

  before(async () => {
    app = await App.start({ backend: true });
    user = await signIn(app);
    bank = await connectBank(app, user);
    ids = await categories(app);
  });
  after(() => app?.quit());

  async function syncAll() {
    await app.visit("/accounts", "[data-action='click->plaid-sync#sync']");
    await confirmSync(app, () => app.click("[data-action='click->plaid-sync#sync']"));
  }
  const categoryOfBankRow = async (plaidId) =>
    (await app.inPage("return dbExec('SELECT budget_category_id AS c FROM transactions WHERE plaid_transaction_id = ?', [arguments[0]]);", plaidId))[0]?.c;

  test("a sync and a fetch from a date give new rows their rule's category and leave rows they already had alone", async () => {
    const [checking] = bank.accounts;
    await rules(app, [["cafe", ids["2026-03 Everyday/Coffee"]]]);
    const row = (name, merchant, date) => ({
      plaid_account_id: checking.plaid_account_id, amount: 9, date, name, ...(merchant === null ? {} : { merchant_name: merchant }),
    });
    const { plaid_transaction_ids: [cafe, book, juneCafe] } = await control("/sandbox/bank/transactions/add", {
      transactions: [row("POS 1", "Corner CAFE", "2026-05-02"), row("Book Shop", "", "2026-05-03"), row("Cafe 9", null, "2026-06-04")],
    });
    await syncAll();
    assert.deepEqual(
      [await categoryOfBankRow(cafe), await categoryOfBankRow(book), await categoryOfBankRow(juneCafe)],
      [ids["2026-05 Everyday/Coffee"], null, ids["2026-06 Everyday/Coffee"]],
    );

    // A rule for books arrives; the bank changes the old row and adds a new one.
    await rules(app, [["book", ids["2026-03 Everyday/Shopping"]]]);
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: book, amount: 11 });
    const { plaid_transaction_ids: [barn] } = await control("/sandbox/bank/transactions/add", {
      transactions: [row("BOOK BARN", null, "2026-05-20")],
    });
    await syncAll();
    assert.equal(await categoryOfBankRow(book), null, "a row the bank had sent before");
    assert.equal(await categoryOfBankRow(barn), ids["2026-05 Everyday/Shopping"]);

    // Fetching a period again stores only what is missing, and rules reach only that.
    const { plaid_transaction_ids: [luna] } = await control("/sandbox/bank/transactions/add", {
      transactions: [row("Cafe Luna", null, "2026-05-25")],
    });
    await app.visit("/accounts", "[data-action='click->plaid-sync#openSyncFromDate']");
    await app.click("[data-action='click->plaid-sync#openSyncFromDate']");
    await app.waitFor(() => app.script("return Boolean(document.getElementById('sync-from-date-input'))"), { message: "the dialog" });
    await app.script("document.getElementById('sync-from-date-input').value = '2026-05-01';");
    await confirmSync(app, () => app.click("#sync-from-date-submit"));
    assert.deepEqual(
      [await categoryOfBankRow(luna), await categoryOfBankRow(book), await categoryOfBankRow(cafe)],
      [ids["2026-05 Everyday/Coffee"], null, ids["2026-05 Everyday/Coffee"]],
    );
  });
});
