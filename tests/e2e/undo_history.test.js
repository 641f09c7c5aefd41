import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";
import { confirmSync, connectBank, signIn } from "./lib/bank_fixtures.js";
import { bankAccount, budgetWithCategories, chooseCategory, clearStore, go, inPage, redraw, startApp, transactions } from "./transactions_helpers.js";

const { Key } = webdriver;
const FIXTURES = new URL("./fixtures/import/", import.meta.url).pathname;
const row = (id) => `.tx-row[data-transaction-id="${id}"]`;

// The rows a step may touch, as the store holds them: compared whole before
// and after each undo and redo, so a step taken back half shows.
const STATE = `
  const read = (sql) => dbExec(sql);
  return {
    transactions: await read('SELECT id, name, merchant_name, amount, date, account_id, notes, budget_category_id, is_income, untracked, deleted_at, updated_at FROM transactions ORDER BY id'),
    splits: await read('SELECT id, transaction_id, budget_category_id, amount FROM transaction_splits ORDER BY id'),
    categories: await read('SELECT id, name, planned_amount FROM budget_categories ORDER BY id'),
    accounts: await read('SELECT id, name, current_balance FROM accounts ORDER BY id'),
    rules: await read('SELECT id, pattern, budget_category_id FROM merchant_rules ORDER BY id'),
  };`;
const state = (app) => inPage(app, STATE);

const statusText = (app) => app.script("return document.querySelector('[data-undo-status-text]')?.textContent ?? ''");

async function clearAll(app) {
  await clearStore(app);
  await inPage(app, "for (const t of ['merchant_rules', 'undo_steps']) await dbRun('DELETE FROM ' + t); return null;");
}

/** Presses a history key where the page has the focus (not in a text field) and waits for the store to match. */
async function pressHistory(app, keys, expected, message) {
  await app.script("document.activeElement?.blur?.()");
  if (keys === "undo") await app.pressWith(Key.CONTROL, "z");
  else if (keys === "redo-y") await app.pressWith(Key.CONTROL, "y");
  else await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("z").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  await app.waitFor(async () => JSON.stringify(await state(app)) === JSON.stringify(expected), { message });
}

/** Selects the rows of the list and assigns them the category `name` from the selection bar. */
async function assignSelected(app, ids, name) {
  await go(app, "/transactions");
  for (const id of ids) await app.click(`${row(id)} input[data-select-transaction]`);
  await app.script(`const select = document.querySelector('[data-transaction-select-target="category"]');
    select.value = arguments[0]; select.dispatchEvent(new Event('change', { bubbles: true }));`, name);
  await redraw(app, () => app.click('[data-action~="transaction-select#assign"]'));
}

/** Presses Ctrl with `key` ("z" or "y") and answers the status line once it reports the refusal. */
async function refusal(app, key) {
  await app.script("document.activeElement?.blur?.()");
  await app.pressWith(Key.CONTROL, key);
  await app.waitFor(async () => (await statusText(app)).startsWith("Can't"), { message: "the refusal" });
  return statusText(app);
}

describe("undo and redo of page steps", () => {
  let app;
  let scratchCats;
  before(async () => {
    app = await startApp();
    await app.resize(1200, 800);
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await app.script("document.getElementById('modal')?.replaceChildren()");
    await clearAll(app);
    scratchCats = await budgetWithCategories(app, "2026-12", ["Groceries", "Fun", "Rent"]);
  });

  // One kind of step a case: what sets it up, what the user does, and the status line's name of the step.
  const cases = [
    {
      kind: "a planned amount",
      label: "set Groceries planned to $250.00",
      async act() {
        await go(app, "/budgets/2026-12", "#budget-summary");
        const cell = `#budget_category_${scratchCats.Groceries} [data-budget-category-target="planned"]`;
        await app.click(cell);
        await app.type(`#budget_category_${scratchCats.Groceries} input`, "250" + Key.ENTER);
      },
    },
    {
      kind: "a category assignment",
      label: "assign Corner Shop to Groceries",
      async act([id]) {
        await go(app, "/transactions");
        await redraw(app, () => chooseCategory(app, id, scratchCats.Groceries));
      },
    },
    {
      kind: "a mark as income",
      label: "mark Corner Shop as income",
      async act([id]) {
        await go(app, "/transactions");
        await redraw(app, () => app.click(`${row(id)} button[data-row-action="markIncome"]`));
      },
    },
    {
      kind: "an edit",
      label: "edit Corner Shop",
      async act([id]) {
        await go(app, "/transactions");
        await app.click(`${row(id)} button[data-edit-transaction]`);
        await app.waitFor(() => app.find("#edit-transaction-form"), { message: "the edit dialog" });
        await app.script(`const form = document.getElementById('edit-transaction-form');
          form.elements.name.value = 'Corner Shop, fixed'; form.elements.amount.value = '12.34'; form.elements.notes.value = 'milk';`);
        await redraw(app, () => app.click("#edit-tx-submit"));
      },
    },
    {
      kind: "a delete",
      label: "delete Corner Shop",
      async act([id]) {
        await go(app, "/transactions");
        await app.click(`${row(id)} button[data-edit-transaction]`);
        await app.waitFor(() => app.find("[data-delete-transaction]"), { message: "the edit dialog" });
        await redraw(app, () => app.click("[data-delete-transaction]"));
      },
    },
    {
      kind: "a split",
      label: "split Corner Shop into 2 parts",
      async act([id]) {
        await go(app, "/transactions");
        await app.asyncScript("(await import('/js/router.js')).navigate(arguments[0])", `/transactions/${id}/splits/new`);
        await app.waitFor(() => app.find("#splits-form"), { message: "the split dialog" });
        const inputs = await app.driver.findElements(webdriver.By.css('#splits-form input[type="number"]'));
        for (const [i, [name, amount]] of [["Groceries", "30"], ["Fun", "10"]].entries()) {
          await app.script(`const select = document.querySelectorAll('#splits-form select')[arguments[0]];
            select.value = [...select.options].find((o) => o.textContent === arguments[1]).value;`, i, name);
          await inputs[i].sendKeys(amount);
        }
        await redraw(app, () => app.click('#splits-form button[type="submit"]'));
      },
    },
    {
      kind: "a batch assignment",
      label: "assign 3 transactions to Rent",
      async act(ids) {
        await assignSelected(app, ids, "Rent");
      },
    },
    {
      kind: "a rule application",
      label: "apply merchant rules to 3 transactions",
      setup: () => inPage(app, "await m.MerchantRule.createFor('corner', args[0]); return null;", scratchCats.Groceries),
      async act() {
        await go(app, "/rules", "#rules-apply");
        await app.click("#rules-apply");
        await app.waitFor(() => app.script("return document.getElementById('rules-status').textContent !== ''"), { message: "the apply result" });
      },
    },
    {
      kind: "a statement import",
      label: /^import \d+ transactions from signed_amounts\.csv$/,
      async act() {
        await go(app, "/imports/new", "#import-file");
        await (await app.find("#import-file")).sendKeys(join(FIXTURES, "signed_amounts.csv"));
        await app.waitFor(() => app.find("#import-submit"), { message: "the preview" });
        await app.script(`const name = document.querySelector('#import-details [name="new_account_name"]');
          if (name && !name.value) { name.value = 'Imported'; name.dispatchEvent(new Event('change', { bubbles: true })); }`);
        await app.click("#import-submit");
        await app.waitFor(() => app.find("#import-result"), { message: "the import" });
      },
    },
  ];

  test("each kind of step is taken back by Ctrl+Z and brought again by Ctrl+Shift+Z and Ctrl+Y, whole", async () => {
    for (const [index, { kind, label, setup, act }] of cases.entries()) {
      await clearAll(app);
      scratchCats = await budgetWithCategories(app, "2026-12", ["Groceries", "Fun", "Rent"]);
      await bankAccount(app, "Checking");
      const ids = await transactions(app, [
        { name: "Corner Shop", amount: 40, date: "2026-12-05" },
        { name: "Corner Shop", amount: 8, date: "2026-12-06" },
        { name: "Corner Shop", amount: 3, date: "2026-12-07" },
      ]);
      await setup?.();
      const before = await state(app);
      await act(ids);
      await app.waitFor(async () => JSON.stringify(await state(app)) !== JSON.stringify(before), { message: `${kind} stored` });
      const done = await state(app);
      const says = async (verb) => {
        const text = await statusText(app);
        return text.startsWith(`${verb}: `) && (label instanceof RegExp ? label.test(text.slice(verb.length + 2)) : text === `${verb}: ${label}`);
      };
      await app.waitFor(() => says("Undo"), { message: `${kind}: the status line names the step` });

      await pressHistory(app, "undo", before, `${kind}: Ctrl+Z puts every row back`);
      await app.waitFor(() => says("Undone"), { message: `${kind}: the status line says so` });
      await pressHistory(app, index % 2 ? "redo-y" : "redo", done, `${kind}: redo brings the step again`);
      await app.waitFor(() => says("Redone"), { message: `${kind}: the status line says it was redone` });
    }
  });

  test("the history outlives a page change and a restart; the Undo button takes the newest step", async () => {
    const [id] = await transactions(app, [{ name: "Corner Shop", amount: 40, date: "2026-12-05" }]);
    const before = await state(app);
    await go(app, "/transactions");
    await redraw(app, () => chooseCategory(app, id, scratchCats.Fun));
    const assigned = await state(app);
    await go(app, "/budgets/2026-12", "#budget-summary");
    await app.click(`#budget_category_${scratchCats.Rent} [data-budget-category-target="planned"]`);
    await app.type(`#budget_category_${scratchCats.Rent} input`, "900" + Key.ENTER);
    await app.waitFor(async () => (await statusText(app)) === "Undo: set Rent planned to $900.00", { message: "the planned step" });

    await go(app, "/reports", "#main-content h1");
    await app.restart();
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content h1'))"), { message: "boot" });
    await app.waitFor(async () => (await statusText(app)) === "Undo: set Rent planned to $900.00", { message: "the step after a restart" });
    await app.windowShot("undo-status-1200x800");

    await app.click('[data-action="undo-status#undo"]');
    await app.waitFor(async () => JSON.stringify(await state(app)) === JSON.stringify(assigned), { message: "the Undo button" });
    await pressHistory(app, "undo", before, "the older step, after the restart");
    await app.resize(700, 500);
    await app.windowShot("undo-status-700x500");
    await app.resize(1200, 800);
    await pressHistory(app, "redo", assigned, "redo after a restart");
  });

  test("a store whose schema an update changes starts with an empty history", async () => {
    await inPage(app, "await m.CategoryGroup.create({ name: 'Extra', position: 1 }, { step: (await import('/js/history/step.js')).newStep('add group Extra') }); return null;");
    // The newest migration counts as not yet run, as after an update of the app.
    await inPage(app, "await dbRun('DELETE FROM schema_migrations WHERE version = (SELECT MAX(version) FROM schema_migrations)'); return null;");
    await app.restart();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
    assert.equal(await inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM undo_steps'))[0].n;"), 0);
    assert.equal(await inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM category_groups WHERE name = ?', ['Extra']))[0].n;"), 1);
  });

  test("a step whose rows changed outside the history since is refused whole and leaves the list", async () => {
    const ids = await transactions(app, [
      { name: "Corner Shop", amount: 40, date: "2026-12-05" },
      { name: "Bakery", amount: 5, date: "2026-12-06" },
    ]);
    await assignSelected(app, ids, "Fun");
    // Another program (or device) changes one of the two rows behind the history's back.
    await inPage(app, "await dbRun('UPDATE transactions SET notes = ?, updated_at = ? WHERE id = ?', ['changed', 'later', args[0]]); return null;", ids[1]);
    const changed = await state(app);

    assert.equal(await refusal(app, "z"),
      "Can't undo “assign 2 transactions to Fun”: a transaction of it has changed since. Nothing was changed, and the step is off the list.");
    assert.deepEqual(await state(app), changed, "neither row was put back");
    assert.equal(await app.script("return document.querySelector('[data-action=\"undo-status#undo\"]').disabled"), true,
      "nothing older to undo");
  });

  test("Ctrl+Z in a text field is the field's own", async () => {
    await go(app, "/transactions/new", "#main-content form");
    await transactions(app, [{ name: "Corner Shop", amount: 40, date: "2026-12-05" }]);
    await inPage(app, "await m.CategoryGroup.create({ name: 'Extra', position: 1 }, { step: (await import('/js/history/step.js')).newStep('add group Extra') }); return null;");
    const before = await state(app);
    await app.click('#main-content form input[name="name"]');
    await app.type('#main-content form input[name="name"]', "Lunch");
    await app.pressWith(Key.CONTROL, "z");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await state(app), before);
    assert.equal(await inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM category_groups WHERE name = ?', ['Extra']))[0].n;"), 1);
  });
});

describe("undo and redo with bank syncs", () => {
  let app;
  let user;
  let control;
  let checking;
  before(async () => {
    app = await App.start({ backend: true });
    await app.resize(1200, 800);
    user = await signIn(app);
    const bank = await connectBank(app, user);
    [checking] = bank.accounts;
    control = (path, body) => app.backend.control(path, { external_id: bank.externalId, ...body });
  });
  after(() => app?.quit());

  const syncAll = async () => {
    await go(app, "/accounts", "[data-controller~=plaid-sync]");
    await confirmSync(app, () => app.click("[data-controller~=plaid-sync] button"));
  };
  const rowOf = (plaidId) => inPage(app, "return (await dbExec('SELECT * FROM transactions WHERE plaid_transaction_id = ?', [args[0]]))[0] ?? null;", plaidId);

  test("a sync is one step; a step undone before a sync that changed its row cannot be redone", async () => {
    await syncAll();
    const { plaid_transaction_ids: [coffee] } = await control("/sandbox/bank/transactions/add", {
      transactions: [{ plaid_account_id: checking.plaid_account_id, name: "Coffee Cart", amount: 4.5, date: "2026-12-03" }],
    });
    const beforeSync = await state(app);
    await syncAll();
    const afterSync = await state(app);
    assert.ok(await rowOf(coffee), "the sync brought the row");
    await app.waitFor(async () => (await statusText(app)) === "Undo: sync 1 bank", { message: "the sync's step" });
    await pressHistory(app, "undo", beforeSync, "the sync taken back");
    assert.equal(await rowOf(coffee), null);
    await pressHistory(app, "redo", afterSync, "the sync brought again");

    // The user files the row, takes that back, and a sync then changes the row.
    const cats = await budgetWithCategories(app, "2026-12", ["Coffee"]);
    const { id } = await rowOf(coffee);
    // The sandbox bank holds many rows: the search finds this one.
    await go(app, "/transactions?q=Coffee+Cart");
    await redraw(app, () => chooseCategory(app, id, cats.Coffee));
    const unfiled = afterSync;
    await pressHistory(app, "undo", { ...unfiled, categories: (await state(app)).categories }, "the assignment taken back");
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: coffee, amount: 5 });
    await syncAll();
    const synced = await state(app);

    assert.equal(await refusal(app, "y"),
      "Can't redo “assign Coffee Cart to Coffee”: a bank sync has changed a transaction of it since. Nothing was changed, and the step is off the list.");
    assert.deepEqual(await state(app), synced);
    assert.equal((await rowOf(coffee)).budget_category_id, null);
  });
});
