import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";
import { confirmSync, connectBank, recordCapabilityCalls, signIn } from "./lib/bank_fixtures.js";
import {
  startApp,
  inPage,
  clearStore,
  go,
  redraw,
  rowTitles,
  budgetWithCategories,
  bankAccount,
  transactions,
  stored,
} from "./transactions_helpers.js";

const { Key } = webdriver;
const row = (id) => `.tx-row[data-transaction-id="${id}"]`;

/** Opens a row's edit dialog by its Edit button, or by Enter on the focused row. */
async function openEditor(app, id, { byKey = false } = {}) {
  if (byKey) {
    await app.script("document.querySelector(arguments[0]).focus()", row(id));
    await app.press(Key.ENTER);
  } else {
    await app.click(`${row(id)} button[data-edit-transaction]`);
  }
  await app.waitFor(() => app.find("#edit-transaction-form"), { message: "the edit dialog" });
}

/** Sets the edit form's fields by name ({ name: value }; radios by value) and saves. */
async function saveEditor(app, values) {
  await app.script(
    `const form = document.getElementById('edit-transaction-form');
     for (const [name, value] of Object.entries(arguments[0])) {
       const field = form.elements.namedItem(name);
       if (field instanceof RadioNodeList) { for (const radio of field) radio.checked = radio.value === value; continue; }
       field.value = value;
       field.dispatchEvent(new Event('change', { bubbles: true }));
     }`,
    values,
  );
  // A new month's categories are read before the choice is made.
  if (values.budget_category_id !== undefined) {
    await app.waitFor(() => app.script(
      "return [...document.querySelectorAll('#edit-transaction-form select[name=budget_category_id] option')].some((o) => o.value === arguments[0])",
      String(values.budget_category_id)), { message: "the month's categories" });
    await app.script("document.querySelector('#edit-transaction-form select[name=budget_category_id]').value = arguments[0]",
      String(values.budget_category_id));
  }
  await redraw(app, () => app.click("#edit-tx-submit"));
}

const spentOnBudget = (app, categoryId) =>
  app.script("return document.querySelector(arguments[0]).firstElementChild.children[2].textContent", `#budget_category_${categoryId}`);

describe("editing and deleting transactions", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await app.script("document.getElementById('modal')?.replaceChildren()");
    await clearStore(app);
  });

  test("each field of the edit dialog is stored, and only it; the list keeps its filters", async () => {
    const checking = await bankAccount(app, "Checking");
    const savings = await bankAccount(app, "Savings");
    const dec = await budgetWithCategories(app, "2026-12", ["Food", "Fun"]);
    const jan = await budgetWithCategories(app, "2027-01", ["Food"]);
    const start = { name: "Dinner", merchant_name: null, amount: 40, date: "2026-12-10", account_id: checking,
      notes: null, budget_category_id: dec.Food, original_date: null };

    // [case, form values, stored fields that change, open by Enter]
    const cases = [
      ["name", { name: "Dinner for two" }, { name: "Dinner for two" }],
      ["merchant", { merchant_name: "Bistro <b>Nord</b>" }, { merchant_name: "Bistro <b>Nord</b>" }, true],
      ["amount", { amount: "23.45" }, { amount: 23.45 }],
      ["money in", { direction: "in" }, { amount: -40 }],
      ["date in the month", { date: "2026-12-20" }, { date: "2026-12-20", original_date: "2026-12-10" }],
      ["date in another month, with its category", { date: "2027-01-03", budget_category_id: jan.Food },
        { date: "2027-01-03", original_date: "2026-12-10", budget_category_id: jan.Food }],
      ["account", { account_id: String(savings) }, { account_id: savings }],
      ["notes", { notes: "Paid by card" }, { notes: "Paid by card" }, true],
      ["category", { budget_category_id: dec.Fun }, { budget_category_id: dec.Fun }],
      ["no category", { budget_category_id: "" }, { budget_category_id: null }],
    ];
    for (const [name, values, expected, byKey] of cases) {
      const [id] = await transactions(app, [start]);
      await go(app, "/transactions?q=din");
      await openEditor(app, id, { byKey });
      await saveEditor(app, values);
      assert.equal(await app.path(), "/transactions?q=din", name);
      const after = await stored(app, id);
      const picked = Object.fromEntries(Object.keys(start).map((key) => [key, after[key]]));
      assert.deepEqual(picked, { ...start, ...expected }, name);
      assert.equal(after.hand_edits, null, `${name}: a hand-entered row has no bank copy`);
      await inPage(app, "await dbRun('DELETE FROM transactions'); return null;");
    }

    // A category of another month is refused, and nothing is stored.
    const [id] = await transactions(app, [start]);
    await go(app, "/transactions");
    await openEditor(app, id);
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      await app.windowShot(`transaction-edit-${width}x${height}`);
    }
    // A short window scrolls the dialog, so its actions stay within reach.
    await app.script("const backdrop = document.querySelector('#modal .sk-modal-backdrop'); backdrop.scrollTop = backdrop.scrollHeight;");
    assert.ok(await app.script(`const save = document.getElementById('edit-tx-submit').getBoundingClientRect();
      return save.top >= 0 && save.bottom <= innerHeight;`), "Save in view once scrolled");
    await app.windowShot("transaction-edit-700x500-end");
    await app.resize(1200, 800);
    await app.script(`const select = document.querySelector('#edit-transaction-form select[name=budget_category_id]');
      select.append(new Option('January Food', arguments[0])); select.value = arguments[0];`, String(jan.Food));
    await app.click("#edit-tx-submit");
    await app.waitFor(() => app.script("return !document.getElementById('edit-tx-error').hidden"), { message: "the refusal" });
    assert.match(await app.text("#edit-tx-error"), /Food/);
    assert.equal((await stored(app, id)).budget_category_id, dec.Food);

    await app.click("#modal [data-close-modal]");
  });

  test("a split row edits its other fields and leads to its split; its parts move with a new month", async () => {
    const dec = await budgetWithCategories(app, "2026-12", ["Food", "Fun"]);
    const jan = await budgetWithCategories(app, "2027-01", ["Food", "Fun"]);
    const [id] = await transactions(app, [{ name: "Market", amount: 100 }]);
    await inPage(app, "for (const [c, amount] of args[1]) await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: c, amount }); return null;",
      id, [[dec.Food, 60], [dec.Fun, 40]]);
    await go(app, "/transactions");
    await openEditor(app, id);
    assert.equal(await app.script("return document.querySelector('#edit-transaction-form select[name=budget_category_id]')"), null);
    assert.equal(await app.script("return document.querySelector('#edit-transaction-form a[data-navigate]').getAttribute('data-navigate')"),
      `/transactions/${id}/splits/new`);
    await saveEditor(app, { date: "2027-01-04", name: "Market run" });
    const parts = await inPage(app, "return (await dbExec('SELECT budget_category_id FROM transaction_splits WHERE transaction_id = ? ORDER BY id', [args[0]])).map((s) => s.budget_category_id);", id);
    assert.deepEqual(parts, [jan.Food, jan.Fun]);
    assert.deepEqual([(await stored(app, id)).name, (await stored(app, id)).date], ["Market run", "2027-01-04"]);
  });

  test("delete takes a row out of the list and the budget's spent figure; the Deleted filter restores it", async () => {
    const { Food } = await budgetWithCategories(app, "2026-12", ["Food"]);
    const [, gone] = await transactions(app, [
      { name: "Bakery", amount: 15, budget_category_id: Food },
      { name: "Grocer", amount: 40, budget_category_id: Food, date: "2026-12-11" },
    ]);
    const budgetSpent = async () => {
      await go(app, "/budgets/2026-12", "#budget-month-select");
      return spentOnBudget(app, Food);
    };
    assert.equal(await budgetSpent(), "$55.00");

    await go(app, "/transactions");
    await openEditor(app, gone);
    await redraw(app, () => app.click("#edit-transaction-form [data-delete-transaction]"));
    assert.equal(await app.text("#tx-status"), "Deleted 1 transaction");
    assert.deepEqual(await rowTitles(app), ["Bakery"]);
    assert.ok((await stored(app, gone)).deleted_at);
    assert.equal(await budgetSpent(), "$15.00");

    await go(app, "/transactions");
    await redraw(app, () => app.click("#filter-deleted"));
    assert.equal(await app.path(), "/transactions?deleted=1");
    assert.deepEqual(await rowTitles(app), ["Grocer"]);
    await redraw(app, () => app.click(`${row(gone)} button[data-restore-transaction]`));
    assert.equal(await app.text("#tx-status"), "Restored 1 transaction");
    assert.equal(await app.text("#transactions-list"), "No deleted transactions.");
    assert.equal((await stored(app, gone)).deleted_at, null);
    assert.equal(await budgetSpent(), "$55.00");
  });
});

describe("acting on several rows at once", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await app.script("document.getElementById('modal')?.replaceChildren()");
    await clearStore(app);
  });

  const withKey = async (key, css) => {
    await app.driver.actions().keyDown(key).click(await app.find(css)).keyUp(key).perform();
  };
  const selectedCount = () => app.script("return document.querySelectorAll('#transactions-list input[data-select-transaction]:checked').length");
  const barText = () => app.script("const bar = document.getElementById('tx-selection-bar'); return bar.classList.contains('hidden') ? null : bar.querySelector('[data-transaction-select-target=count]').textContent");

  test("rows picked by mouse and keyboard take one category in their own months; a month without it stops the batch; Escape clears", async () => {
    const dec = await budgetWithCategories(app, "2026-12", ["Food", "Fun"]);
    const jan = await budgetWithCategories(app, "2027-01", ["Food"]);
    const [lunch, alpha, bravo, charlie, delta] = await transactions(app, [
      { name: "Jan lunch", date: "2027-01-02" },
      { name: "Alpha", date: "2026-12-05" },
      { name: "Bravo", date: "2026-12-04" },
      { name: "Charlie", date: "2026-12-03" },
      { name: "Delta", date: "2026-12-02" },
    ]);
    const box = (id) => `${row(id)} input[data-select-transaction]`;
    await go(app, "/transactions/unassigned");
    assert.equal(await barText(), null);

    // Mouse: a click, Shift+click for the range, Ctrl+click on a row to take one out.
    await app.click(box(alpha));
    await withKey(Key.SHIFT, box(charlie));
    assert.equal(await barText(), "3 selected");
    await withKey(Key.CONTROL, `${row(bravo)} .truncate`);
    assert.equal(await selectedCount(), 2);

    // Keyboard: Space on the focused row, the arrows to move, Escape to clear.
    await app.script("document.querySelector(arguments[0]).focus()", row(lunch));
    await app.press(Key.SPACE);
    assert.equal(await barText(), "3 selected");
    await app.press(Key.ESCAPE);
    assert.equal(await barText(), null);
    await app.press(Key.SPACE, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.SPACE);
    assert.ok(await app.focusIs(row(delta)));
    await app.click(box(alpha));
    assert.equal(await barText(), "3 selected");

    const choose = (name) => app.script("const s = document.querySelector('[data-transaction-select-target=category]'); s.value = arguments[0];", name);
    await choose("Fun");
    await app.click("[data-action='transaction-select#assign']");
    await app.waitFor(() => app.text("[data-transaction-select-target=error]"), { message: "the refusal" });
    assert.equal(await app.text("[data-transaction-select-target=error]"), "No “Fun” in January 2027; nothing changed.");
    assert.equal((await stored(app, alpha)).budget_category_id, null);

    // The pointer leaves the rows, so no tooltip stands over the window.
    await app.driver.actions().move({ origin: await app.find("#main-content h1") }).perform();
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      await app.windowShot(`transaction-selection-${width}x${height}`);
    }
    await app.resize(1200, 800);

    await choose("Food");
    await redraw(app, () => app.click("[data-action='transaction-select#assign']"));
    assert.equal(await app.text("#tx-status"), "Assigned 3 transactions to Food");
    const categories = await inPage(app, "return (await dbExec('SELECT id, budget_category_id FROM transactions ORDER BY id')).map((t) => t.budget_category_id);");
    assert.deepEqual(categories, [jan.Food, dec.Food, null, null, dec.Food]);
    assert.deepEqual(await rowTitles(app), ["Bravo", "Charlie"]);

    // What is left goes together: every row shown, deleted in one go.
    await app.click("[data-action='transaction-select#selectAll']");
    assert.equal(await barText(), "2 selected");
    await redraw(app, () => app.click("[data-action='transaction-select#delete']"));
    assert.equal(await app.text("#tx-status"), "Deleted 2 transactions");
    assert.deepEqual(await rowTitles(app), []);
    assert.ok((await stored(app, charlie)).deleted_at);
  });

  test("rows of the whole list, picked by Ctrl+click and Select all shown, are marked transfers and income in one batch each", async () => {
    const dec = await budgetWithCategories(app, "2026-12", ["Food"]);
    const [rent, card, market, other] = await transactions(app, [
      { name: "Rent", date: "2026-12-01", budget_category_id: dec.Food },
      { name: "Card payment", date: "2026-12-02" },
      { name: "Market", date: "2026-12-03", amount: 30 },
      { name: "November", date: "2026-11-20" },
    ]);
    await inPage(app, "await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: args[1], amount: 30 }); return null;",
      market, dec.Food);
    const fields = async (id) => {
      const { budget_category_id, is_income, untracked } = await stored(app, id);
      return [budget_category_id, is_income, untracked];
    };
    await go(app, "/transactions?month=2026-12");
    assert.deepEqual(await rowTitles(app), ["Market", "Card payment", "Rent"]);

    // Assigned or not, rows of the list take the mark, and lose their category.
    await withKey(Key.CONTROL, `${row(rent)} .truncate`);
    await withKey(Key.CONTROL, `${row(card)} .truncate`);
    assert.equal(await barText(), "2 selected");
    await redraw(app, () => app.click("[data-action='transaction-select#markTransfer']"));
    assert.equal(await app.path(), "/transactions?month=2026-12", "the list keeps its filter");
    assert.equal(await app.text("#tx-status"), "Marked 2 transactions as transfers");
    assert.deepEqual([await fields(rent), await fields(card), await fields(market)], [[null, 0, 1], [null, 0, 1], [null, 0, 0]]);
    assert.equal(await barText(), null, "a new page starts with nothing selected");

    // Every row shown, and only those: the month filter leaves November out.
    await app.click("[data-action='transaction-select#selectAll']");
    assert.equal(await barText(), "3 selected");
    await redraw(app, () => app.click("[data-action='transaction-select#markIncome']"));
    assert.equal(await app.text("#tx-status"), "Marked 3 transactions as income");
    assert.deepEqual([await fields(rent), await fields(market), await fields(other)], [[null, 1, 1], [null, 1, 0], [null, 0, 0]]);
    const parts = await inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM transaction_splits WHERE transaction_id = ?', [args[0]]))[0].n;", market);
    assert.equal(parts, 1, "a split row keeps its parts");
  });
});

describe("a hand edit of a bank row and the next sync", () => {
  let app;
  let user;
  let bank;
  const control = (path, body) => app.backend.control(path, { external_id: bank.externalId, ...body });
  const syncAll = async () => {
    await app.visit("/accounts", "[data-action='click->plaid-sync#sync']");
    await recordCapabilityCalls(app);
    await confirmSync(app, () => app.click("[data-action='click->plaid-sync#sync']"));
  };
  const rowOf = async (plaidId) =>
    (await app.inPage("return dbExec('SELECT * FROM transactions WHERE plaid_transaction_id = ?', [arguments[0]]);", plaidId))[0];

  before(async () => {
    app = await App.start({ backend: true });
    user = await signIn(app);
    bank = await connectBank(app, user);
  });
  after(() => app?.quit());

  test("the sync keeps the fields changed by hand, takes the bank's others, and the row says where the bank differs", async () => {
    const [checking] = bank.accounts;
    const { plaid_transaction_ids: [cafe] } = await control("/sandbox/bank/transactions/add", {
      transactions: [{ plaid_account_id: checking.plaid_account_id, amount: 12.3, date: "2025-05-02", name: "CAFE 123" }],
    });
    await syncAll();
    const { id } = await rowOf(cafe);

    // The user corrects the amount and the name; the bank then changes the amount, the name and the date.
    // The bank's own rows come first; the search finds this one wherever it is.
    await go(app, "/transactions?q=cafe");
    await openEditor(app, id);
    await saveEditor(app, { amount: "13.80", name: "Corner cafe" });
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: cafe, amount: 12.9, name: "CAFE 123 LTD", date: "2025-05-03" });
    await syncAll();

    const synced = await rowOf(cafe);
    assert.deepEqual([synced.amount, synced.name, synced.date, synced.plaid_transaction_id], [13.8, "Corner cafe", "2025-05-03", cafe]);
    assert.deepEqual(JSON.parse(synced.hand_edits), { amount: 12.9, name: "CAFE 123 LTD" });
    await go(app, "/transactions?q=cafe");
    assert.equal(await app.text(`${row(id)} .tx-bank-copy`), "Bank: -$12.90 · CAFE 123 LTD");

    // Set back to the bank's amount, the amount is the bank's again.
    await openEditor(app, id);
    await saveEditor(app, { amount: "12.90" });
    assert.deepEqual(JSON.parse((await rowOf(cafe)).hand_edits), { name: "CAFE 123 LTD" });
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: cafe, amount: 14 });
    await syncAll();
    assert.deepEqual([(await rowOf(cafe)).amount, (await rowOf(cafe)).name], [14, "Corner cafe"]);
  });
});
