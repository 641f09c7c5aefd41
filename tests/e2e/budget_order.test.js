import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { renameSync, rmSync } from "node:fs";
import { join } from "node:path";
import webdriver from "selenium-webdriver";
import { App, makeHome } from "./lib/app.js";

const { Key } = webdriver;

const PRELUDE = `
  const group = (name, position = 0) => m.CategoryGroup.create({ name, position });
  const budget = (month) => m.Budget.create({ month: month + '-01', user_id: 1, total_income: 0 });
  const categories = async (budgetId, groupId, names) => {
    const ids = {};
    for (const name of names) ids[name] = (await m.BudgetCategory.create({ budget_id: budgetId, category_group_id: groupId, name, planned_amount: 10 })).id;
    return ids;
  };`;

const TABLES = ["budget_categories", "budgets", "category_groups", "undo_steps"];

// The page as the user reads it: each card's title and its rows' names.
const CARDS = `return [...document.querySelectorAll('#main-content section[id^="group_"]')].map((card) =>
  [card.querySelector('h2').textContent, ...[...card.querySelectorAll('[data-category-name]')].map((name) => name.textContent)]);`;

// Drags by the item's ⠿ handle onto another item with the events a pointer
// drag fires: WebDriver's own drag does not reach the page in WebKitGTK.
const DRAG = `
  const [from, onto] = [...arguments].map((css) => document.querySelector(css));
  const handle = from.querySelector('[data-budget-order-target="handle"]');
  const dataTransfer = new DataTransfer();
  const fire = (element, type) => {
    const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer });
    element.dispatchEvent(event);
    return event.defaultPrevented;
  };
  fire(handle, 'dragstart');
  const accepted = fire(onto, 'dragover');
  const outlined = onto.closest('[data-category-id], header').classList.contains('ring-2');
  if (accepted) fire(onto, 'drop');
  fire(handle, 'dragend');
  return { accepted, outlined };`;

describe("moving groups and categories on the budget page", () => {
  let app;
  let home;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const show = (month) => app.visit(`/budgets/${month}`, "#budget-month-select");
  const cards = () => app.script(CARDS);
  const shows = async (expected, message) => {
    let seen;
    await app.waitFor(async () => (seen = JSON.stringify(await cards())) === JSON.stringify(expected), { message: `${message}` })
      .catch((error) => assert.fail(`${error.message}; the page shows ${seen}, not ${JSON.stringify(expected)}`));
  };
  const focusOn = (css) => app.script("document.querySelector(arguments[0]).focus()", css);
  const focused = () =>
    app.script(`const active = document.activeElement;
      const item = active?.closest('[data-category-id]') ?? active?.closest('section[data-group-id]');
      return item && [item.id, active.getAttribute('aria-label') ?? active.getAttribute('data-budget-category-target') ?? active.textContent];`);
  const alt = (key) => app.driver.actions().keyDown(Key.ALT).sendKeys(key).keyUp(Key.ALT).perform();
  const statusText = () => app.script("return document.querySelector('[data-undo-status-text]')?.textContent ?? ''");
  const says = (text) => app.waitFor(async () => (await statusText()) === text, { message: text });

  before(async () => {
    home = makeHome("budget-order");
    app = await App.start({ home });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
    await app.resize(1200, 800);
  });
  after(async () => {
    await app?.quit();
    rmSync(home.home, { recursive: true, force: true });
  });
  beforeEach(() => page("for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;", TABLES));

  test("the move buttons and Alt+Arrow keys move a category in its group and a group among groups; the focus stays on the moved item", async () => {
    const ids = await page(`
      const b = await budget('2026-03');
      const [bills, food] = [await group('Bills'), await group('Food')];
      return { bills: bills.id, food: food.id,
        ...(await categories(b.id, food.id, ['Apples', 'Bread', 'Cheese'])), ...(await categories(b.id, bills.id, ['Rent', 'Water'])) };`);
    const row = (name) => `#budget_category_${ids[name]}`;
    const header = (name) => `#group_${ids[name]} > header`;
    await show("2026-03");
    await shows([["Bills", "Rent", "Water"], ["Food", "Apples", "Bread", "Cheese"]], "name order to begin with");

    // Each item names itself; the first can't go up and the last can't go down.
    const buttons = await app.script(`return [...document.querySelectorAll('#main-content [data-budget-order-target="up"], #main-content [data-budget-order-target="down"]')]
      .map((button) => [button.getAttribute('aria-label'), button.disabled]);`);
    assert.deepEqual(buttons, [
      ["Move group Bills up", true], ["Move group Bills down", false],
      ["Move Rent up", true], ["Move Rent down", false], ["Move Water up", false], ["Move Water down", true],
      ["Move group Food up", false], ["Move group Food down", true],
      ["Move Apples up", true], ["Move Apples down", false], ["Move Bread up", false], ["Move Bread down", false],
      ["Move Cheese up", false], ["Move Cheese down", true],
    ]);

    // [what has the focus, how it is pressed, the page after it, what has the focus then, the undo step]
    const cases = [
      [`${row("Cheese")} [data-budget-order-target="up"]`, Key.ENTER, [["Bills", "Rent", "Water"], ["Food", "Apples", "Cheese", "Bread"]],
        [row("Cheese").slice(1), "Move Cheese up"], "move Cheese up"],
      // Now first, its ▲ is disabled: the focus goes to its ▼.
      [null, Key.ENTER, [["Bills", "Rent", "Water"], ["Food", "Cheese", "Apples", "Bread"]],
        [row("Cheese").slice(1), "Move Cheese down"], "move Cheese up"],
      [`${row("Cheese")} [data-budget-category-target="toggle"]`, Key.ARROW_DOWN, [["Bills", "Rent", "Water"], ["Food", "Apples", "Cheese", "Bread"]],
        [row("Cheese").slice(1), "toggle"], "move Cheese down"],
      [`${row("Water")} [data-budget-category-target="planned"]`, Key.ARROW_UP, [["Bills", "Water", "Rent"], ["Food", "Apples", "Cheese", "Bread"]],
        [row("Water").slice(1), "planned"], "move Water up"],
      [`${header("food")} [data-budget-order-target="up"]`, Key.SPACE, [["Food", "Apples", "Cheese", "Bread"], ["Bills", "Water", "Rent"]],
        [`group_${ids.food}`, "Move group Food down"], "move group Food up"],
      [`${header("food")} a[href$="/edit"]`, Key.ARROW_DOWN, [["Bills", "Water", "Rent"], ["Food", "Apples", "Cheese", "Bread"]],
        [`group_${ids.food}`, "edit"], "move group Food down"],
      // The first item pressed up stays; nothing is stored.
      [`${row("Apples")} [data-budget-category-target="toggle"]`, Key.ARROW_UP, [["Bills", "Water", "Rent"], ["Food", "Apples", "Cheese", "Bread"]],
        [row("Apples").slice(1), "toggle"], "move group Food down"],
    ];
    for (const [css, key, expected, focus, step] of cases) {
      if (css) await focusOn(css);
      if (key === Key.ENTER || key === Key.SPACE) await app.press(key);
      else await alt(key);
      await shows(expected, step);
      await app.waitFor(async () => JSON.stringify(await focused()) === JSON.stringify(focus), { message: `focus ${focus}` });
      await says(`Undo: ${step}`);
    }
    const stored = await page(`return [
      (await dbExec('SELECT name, position FROM category_groups ORDER BY position')).map((r) => r.name + ' ' + r.position),
      (await dbExec(\`SELECT g.name AS g, c.name, c.position FROM budget_categories c JOIN category_groups g ON g.id = c.category_group_id
        ORDER BY g.name, c.position\`)).map((r) => [r.g, r.name, r.position].join(' '))];`);
    assert.deepEqual(stored, [["Bills 0", "Food 1"], ["Bills Water 0", "Bills Rent 1", "Food Apples 0", "Food Cheese 1", "Food Bread 2"]]);

    // A new category of a group the user has put in order goes last, not among the names.
    await app.click(`#group_${ids.food} a[href^="/budget_categories/new"]`);
    await app.waitFor(() => app.find("#new-category-form"), { message: "the new-category dialog" });
    await app.type("#new-category-form [name=name]", "Apricots");
    await app.click('#new-category-form button[type="submit"]');
    await shows([["Bills", "Water", "Rent"], ["Food", "Apples", "Cheese", "Bread", "Apricots"]], "a new category");
  });

  test("dragging puts a row in the place of another row of its group, and a group in the place of another group", async () => {
    const ids = await page(`
      const b = await budget('2026-03');
      const [bills, food] = [await group('Bills'), await group('Food')];
      return { bills: bills.id, food: food.id,
        ...(await categories(b.id, food.id, ['Apples', 'Bread', 'Cheese'])), ...(await categories(b.id, bills.id, ['Rent'])) };`);
    const row = (name) => `#budget_category_${ids[name]}`;
    await show("2026-03");
    // [dragged, dropped on, taken, the page after]
    const cases = [
      [row("Apples"), row("Cheese"), true, [["Bills", "Rent"], ["Food", "Bread", "Cheese", "Apples"]]],
      [row("Apples"), `${row("Bread")} [data-category-name]`, true, [["Bills", "Rent"], ["Food", "Apples", "Bread", "Cheese"]]],
      // A row goes into no other group, and a row is no place for a group.
      [row("Rent"), row("Bread"), false, [["Bills", "Rent"], ["Food", "Apples", "Bread", "Cheese"]]],
      [`#group_${ids.food} > header`, row("Rent"), false, [["Bills", "Rent"], ["Food", "Apples", "Bread", "Cheese"]]],
      [`#group_${ids.food} > header`, `#group_${ids.bills} > header h2`, true, [["Food", "Apples", "Bread", "Cheese"], ["Bills", "Rent"]]],
    ];
    for (const [from, onto, taken, expected] of cases) {
      assert.deepEqual(await app.script(DRAG, from, onto), { accepted: taken, outlined: taken }, `${from} onto ${onto}`);
      await shows(expected, `${from} onto ${onto}`);
      if (!taken) continue;
      // A drop outlines nothing once it is done.
      assert.equal(await app.script("return document.querySelectorAll('#main-content .ring-2').length"), 0);
    }
    await says("Undo: move group Food up");
  });

  test("a move holds for every month of the store, a month copied later and a restart; Ctrl+Z takes the move back in every month", async () => {
    const ids = await page(`
      const food = await group('Food');
      const march = await budget('2026-03');
      const april = await budget('2026-04');
      await categories(march.id, food.id, ['Apples', 'Bread', 'Cheese']);
      const ids = await categories(april.id, food.id, ['Apples', 'Bread', 'Cheese', 'Dates']);
      // Another group of another name keeps its own order.
      await categories(april.id, (await group('Fun')).id, ['Cheese', 'Bread']);
      return ids;`);
    await show("2026-04");
    const april = (food, fun = ["Fun", "Bread", "Cheese"]) => [["Food", ...food], fun];
    await shows(april(["Apples", "Bread", "Cheese", "Dates"]), "April to begin with");
    await focusOn(`#budget_category_${ids.Cheese} [data-budget-category-target="toggle"]`);
    await alt(Key.ARROW_UP);
    await shows(april(["Apples", "Cheese", "Bread", "Dates"]), "Cheese up once");
    await alt(Key.ARROW_UP);
    await shows(april(["Cheese", "Apples", "Bread", "Dates"]), "Cheese up twice");
    await says("Undo: move Cheese up");
    await show("2026-03");
    await shows([["Food", "Cheese", "Apples", "Bread"], ["Fun"]], "March follows");

    // Ctrl+Z takes back the newest move, in both months at once.
    await app.script("document.activeElement?.blur?.()");
    await app.pressWith(Key.CONTROL, "z");
    await shows([["Food", "Apples", "Cheese", "Bread"], ["Fun"]], "March after Ctrl+Z");
    await show("2026-04");
    await shows(april(["Apples", "Cheese", "Bread", "Dates"]), "April after Ctrl+Z");

    // A month made by "Copy from" lists its categories as the month it copies.
    await show("2026-05");
    await app.click('#main-content a[href^="/budget_categories/copy_from"]');
    await shows(april(["Apples", "Cheese", "Bread", "Dates"]), "May, copied from April");

    await app.restart();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
    for (const [month, expected] of [
      ["2026-03", [["Food", "Apples", "Cheese", "Bread"], ["Fun"]]],
      ["2026-04", april(["Apples", "Cheese", "Bread", "Dates"])],
      ["2026-05", april(["Apples", "Cheese", "Bread", "Dates"])],
    ]) {
      await show(month);
      await shows(expected, `${month} after a restart`);
    }
  });

  test("in a narrow window the row's sheet moves it, and the focus comes back to the row's ⋯; screenshots with the move controls", async () => {
    const ids = await page(`
      const b = await budget('2026-06');
      const [home, food] = [await group('Home'), await group('Food')];
      return { home: home.id, food: food.id,
        ...(await categories(b.id, food.id, ['Groceries', 'Restaurants', 'Coffee'])), ...(await categories(b.id, home.id, ['Rent', 'Power'])) };`);
    const row = (name) => `#budget_category_${ids[name]}`;
    await show("2026-06");
    await app.run("xdotool", ["mousemove", "0", "0"]);
    await focusOn(`${row("Groceries")} [data-budget-order-target="up"]`);
    await app.windowShot("budget-order-1200x800");

    await app.resize(700, 500);
    await app.waitFor(async () => (await app.innerSize()).width <= 700, { message: "700 wide" });
    // The row's own move buttons hide with ✎ and ✕; the ⋯ stays.
    const seen = await app.script(`const row = document.querySelector(arguments[0]);
      const seen = (css) => row.querySelector(css).getClientRects().length > 0;
      return [seen('[data-budget-order-target="up"]'), seen('[data-budget-order-target="handle"]'), seen('[data-budget-category-target="actions"]')];`, row("Groceries"));
    assert.deepEqual(seen, [false, false, true]);
    await app.windowShot("budget-order-700x500");

    await app.click(`${row("Groceries")} [data-budget-category-target="actions"]`);
    await app.waitFor(() => app.script("return Boolean(document.getElementById('budget-category-sheet-move-up'))"), { message: "the sheet" });
    const sheetButtons = await app.script(`return ['up', 'down'].map((d) => {
      const button = document.getElementById('budget-category-sheet-move-' + d);
      return [button.textContent, button.disabled];
    });`);
    assert.deepEqual(sheetButtons, [["▲ Move up", false], ["▼ Move down", false]]);
    await app.windowShot("budget-order-sheet-700x500");
    await app.click("#budget-category-sheet-move-up");
    await shows([["Food", "Groceries", "Coffee", "Restaurants"], ["Home", "Power", "Rent"]], "moved from the sheet");
    await app.waitFor(async () => JSON.stringify(await focused()) === JSON.stringify([row("Groceries").slice(1), "Groceries: planned amount, edit, delete"]),
      { message: "the focus on the row's ⋯" });
    await app.resize(1200, 800);
  });

  test("a store from before the rows had places keeps its order by name", async () => {
    // The store of an earlier build: every migration before the one adding the column.
    const built = await app.asyncScript(`
      const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');
      const { MIGRATIONS } = await import('/js/migrations.js');
      const db = await SqlDatabase.load('sqlite:' + args[0]);
      for (const { version, sql, statements } of MIGRATIONS) {
        if (version >= 50) continue;
        for (const text of sql ? [sql] : statements) await db.execute(text);
        await db.execute('INSERT INTO schema_migrations (version) VALUES (?)', [version]);
      }
      await db.execute("INSERT INTO category_groups (id, name, position) VALUES (1, 'Food', 0), (2, 'Bills', 0)");
      await db.execute("INSERT INTO budgets (id, user_id, month, total_income) VALUES (1, 1, '2026-02-01', 0)");
      for (const [name, group] of [['apples', 1], ['Zucchini', 1], ['Bread', 1], ['Water', 2], ['Rent', 2]]) {
        await db.execute('INSERT INTO budget_categories (budget_id, category_group_id, name, planned_amount) VALUES (1, ?, ?, 5)', [group, name]);
      }
      await db.close();
      return true;`, "before-places.db");
    assert.equal(built, true);
    await app.quit();
    for (const suffix of ["", "-wal", "-shm"]) rmSync(join(home.appData, "tallyfern.db" + suffix), { force: true });
    renameSync(join(home.appData, "before-places.db"), join(home.appData, "tallyfern.db"));
    app = await App.start({ home });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });
    await app.resize(1200, 800);
    await show("2026-02");
    // Upper-case letters before lower-case ones, as before.
    await shows([["Bills", "Rent", "Water"], ["Food", "Bread", "Zucchini", "apples"]], "the old store's order");
    assert.deepEqual(await page("return (await dbExec('SELECT DISTINCT position FROM budget_categories')).map((r) => r.position);"), [0]);
    await focusOn('#budget_category_2 [data-budget-category-target="toggle"]');
    await alt(Key.ARROW_UP);
    await shows([["Bills", "Rent", "Water"], ["Food", "Zucchini", "Bread", "apples"]], "a move in the old store");
  });
});
