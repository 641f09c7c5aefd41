import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

const PRELUDE = `
  const group = (name) => m.CategoryGroup.create({ name, position: 0 });
  const budget = (month) => m.Budget.create({ month: month + '-01', user_id: 1, total_income: 0 });
  const category = (budgetId, groupId, name, planned, emoji = null) =>
    m.BudgetCategory.create({ budget_id: budgetId, category_group_id: groupId, name, planned_amount: planned, emoji });
  const fields = (rows) => rows.map(({ name, emoji, planned_amount, category_group_id }) => [name, emoji, planned_amount, category_group_id]);`;

const TABLES = ["budget_categories", "budgets", "category_groups"];

describe("budget categories and category groups", () => {
  let app;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const go = (path) => app.asyncScript("(await import('/js/router.js')).navigate(arguments[0])", path);
  const at = (path) => app.waitFor(async () => (await app.path()) === path, { message: path });
  const drawn = (css) => app.waitFor(() => app.script("return Boolean(document.querySelector(arguments[0]))", css), { message: css });
  const showMonth = async (month) => {
    await app.script("document.getElementById('main-content').replaceChildren()");
    await go(`/budgets/${month}`);
    await drawn("#budget-month-select");
  };
  const setValue = (css, value) =>
    app.script("const el = document.querySelector(arguments[0]); el.value = arguments[1];", css, value);
  const answer = async (reply) => {
    const dialog = await app.dialog();
    await app.answerDialog(reply);
    return dialog.message;
  };
  const currentMonth = () => app.script("const d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0');");

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(() => page("for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;", TABLES));

  test("the new-category dialog stores what the form says", async () => {
    const ids = await page(`
      const b = await budget('2026-04');
      const [home, food] = [await group('Home'), await group('Food')];
      return { budget: b.id, home: home.id, food: food.id };`);
    // [name typed, planned typed, icon typed, group chosen in the dialog, stored [emoji, planned, group]]
    const cases = [
      ["Empty plan", "", "", null, [null, 0, ids.home]],
      ["Not a number", "abc", "", null, [null, 0, ids.home]],
      ["Negative", "-12.5", "🍕", "food", ["🍕", -12.5, ids.food]],
    ];
    for (const [name, planned, icon, chosen, expected] of cases) {
      await showMonth("2026-04");
      await app.click(`#group_${ids.home} a[href^="/budget_categories/new"]`);
      await drawn("#new-category-form");
      const form = await app.script(`const f = document.getElementById('new-category-form');
        return [f.querySelector('input[type=hidden][name=budget_id]').value, f.querySelector('input[type=hidden][name=category_group_id]').value,
          f.querySelector('select').value, document.activeElement.name, document.querySelector('#modal .sk-modal-title').textContent];`);
      assert.deepEqual(form, [String(ids.budget), String(ids.home), String(ids.home), "name", "New Category"]);
      await app.type("#new-category-form [name=name]", name);
      await setValue("#new-category-form [name=planned_amount]", planned);
      if (icon) await setValue("#new-category-form [name=emoji]", icon);
      if (chosen) await setValue("#new-category-form select", String(ids[chosen]));
      await app.click('#new-category-form button[type="submit"]');
      await at("/budgets/2026-04");
      await drawn(`#group_${chosen ? ids[chosen] : ids.home} [id^="budget_category_"]`);
      assert.equal(await app.script("return document.getElementById('modal').children.length"), 0, name);
      const [row] = await page("return dbExec('SELECT * FROM budget_categories WHERE name = ?', [args[0]]);", name);
      assert.deepEqual([row.emoji, row.planned_amount, row.category_group_id, row.budget_id], [...expected, ids.budget], name);
    }

    // Closing the dialog returns to the budget's month.
    await go(`/budget_categories/new?budget_id=${ids.budget}&category_group_id=${ids.food}`);
    await drawn("#new-category-form");
    await app.click("#modal [data-close-modal]");
    await at("/budgets/2026-04");
  });

  test("the edit page saves to the category's month and deletes after a quoted question", async () => {
    const ids = await page(`
      const b = await budget('2025-11');
      const [home, food] = [await group('Home'), await group('Food')];
      const c = await category(b.id, home.id, 'Pizza', 30, '🍕');
      return { category: c.id, food: food.id };`);
    await go(`/budget_categories/${ids.category}/edit`);
    await drawn("#edit-category-form");
    const shown = await app.script(`const f = document.getElementById('edit-category-form');
      return [document.querySelector('#main-content h1').textContent, f.querySelector('[name=emoji]').value, f.querySelector('[name=name]').value, f.querySelector('[name=planned_amount]').value,
        f.querySelector('select').selectedOptions[0].textContent, document.activeElement.name,
        [...document.querySelectorAll('#main-content a')].map((a) => [a.textContent, a.getAttribute('data-navigate')])];`);
    assert.deepEqual(shown, ["Edit: 🍕 Pizza", "🍕", "Pizza", "30", "Home", "name",
      [["Cancel", "/budgets/2025-11"], ["Cancel", "/budgets/2025-11"]]]);

    await setValue("#edit-category-form [name=emoji]", "");
    await setValue("#edit-category-form [name=name]", "Pizza night");
    await setValue("#edit-category-form [name=planned_amount]", "45.25");
    await setValue("#edit-category-form select", String(ids.food));
    await app.click('#edit-category-form button[type="submit"]');
    await at("/budgets/2025-11");
    const [row] = await page("return fields([await m.BudgetCategory.find(args[0])]);", ids.category);
    assert.deepEqual(row, ["Pizza night", null, 45.25, ids.food]);

    for (const [reply, kept] of [["cancel", true], ["ok", false]]) {
      await go(`/budget_categories/${ids.category}/edit`);
      await drawn("#delete-category-btn");
      await app.click("#delete-category-btn");
      assert.equal(await answer(reply), 'Delete "Pizza night"?');
      if (!kept) await at("/budgets/2025-11");
      else assert.equal(await app.path(), `/budget_categories/${ids.category}/edit`);
      assert.equal(Boolean(await page("return m.BudgetCategory.find(args[0]);", ids.category)), kept, reply);
    }
  });

  test("in a narrow window a row's ⋯ opens its sheet, whose Edit and Delete work as the wide row's ✎ and ✕", async () => {
    const ids = await page(`
      const b = await budget('2026-05');
      const g = await group('Home');
      const rent = await category(b.id, g.id, '<b>Rent</b> & co', 900, '🏠');
      const water = await category(b.id, g.id, 'Water', 40);
      return { rent: rent.id, water: water.id };`);
    const more = `#budget_category_${ids.rent} [data-budget-category-target="actions"]`;
    const sheet = () =>
      app.script(`const modal = document.getElementById('modal');
        return modal.children.length ? [modal.querySelector('.sk-modal-title').textContent, modal.querySelectorAll('b').length] : null;`);
    const openSheet = async () => {
      await app.click(more);
      await drawn("#budget-category-sheet-form");
    };
    await app.resize(700, 500);
    await app.waitFor(async () => (await app.innerSize()).width <= 700, { message: "a narrow window" });
    try {
      await showMonth("2026-05");
      await openSheet();
      assert.deepEqual(await sheet(), ["🏠 <b>Rent</b> & co", 0], "the name shows as typed, never as markup");
      await app.click('#modal a[data-navigate$="/edit"]');
      await at(`/budget_categories/${ids.rent}/edit`);
      await drawn("#edit-category-form");
      assert.equal(await sheet(), null, "Edit closes the sheet");

      // [answer, category kept]
      for (const [reply, kept] of [["cancel", true], ["ok", false]]) {
        await showMonth("2026-05");
        await openSheet();
        await app.click("#budget-category-sheet-delete");
        assert.equal(await answer(reply), "Delete <b>Rent</b> & co?", reply);
        if (kept) {
          assert.notEqual(await sheet(), null, "Cancel keeps the sheet");
          await app.click("#modal [data-close-modal]");
        } else {
          await app.waitFor(async () => (await sheet()) === null && !(await app.script(`return Boolean(document.querySelector('${more}'))`)),
            { message: "the sheet and the row gone" });
        }
        assert.equal(Boolean(await page("return m.BudgetCategory.find(args[0]);", ids.rent)), kept, reply);
      }
      assert.equal(await app.path(), "/budgets/2026-05");
      assert.ok(await page("return m.BudgetCategory.find(args[0]);", ids.water), "the other category stays");
    } finally {
      await app.resize(1200, 800);
    }
  });

  test("copying the previous month: three categories, nothing without a source budget, a second set on a second copy", async () => {
    const source = await page(`
      const b = await budget('2026-08');
      const [home, food] = [await group('Home'), await group('Food')];
      await category(b.id, home.id, 'Rent', 900, '🏠');
      await category(b.id, food.id, 'Groceries', 350.5);
      await category(b.id, food.id, 'Cafe', 0, '☕');
      return fields(await m.BudgetCategory.forBudget(b.id));`);
    const monthRows = (month) => page(`const b = await m.Budget.findByMonth(args[0]);
      return b && fields(await m.BudgetCategory.forBudget(b.id)).sort();`, month);

    await showMonth("2026-09");
    await app.click('#main-content a[href^="/budget_categories/copy_from"]');
    await at("/budgets/2026-09");
    await drawn('[id^="budget_category_"]');
    assert.deepEqual(await monthRows("2026-09"), [...source].sort());
    assert.deepEqual(await monthRows("2026-08"), [...source].sort(), "the source month is unchanged");
    assert.equal(await app.script("return document.querySelector('#main-content').textContent.includes('Copy from')"), false);

    await go("/budget_categories/copy_from?month=2026-09&from_month=2026-08");
    await at("/budgets/2026-09");
    await app.waitFor(async () => (await monthRows("2026-09")).length === 6, { message: "a second set" });

    // No budget in the month before: only the month's own budget comes to be.
    await go("/budget_categories/copy_from?month=2026-02&from_month=2026-01");
    await at("/budgets/2026-02");
    await drawn("#budget-month-select");
    assert.deepEqual(await monthRows("2026-02"), []);
    assert.equal(await monthRows("2026-01"), null);
    assert.equal(await app.text('#main-content a[href^="/budget_categories/copy_from"]'), "Copy from January 2026");
  });

  test("copying from a month with nothing to copy says so above the budget, until the page is drawn again", async () => {
    await page(`
      await budget('2026-03');
      const full = await budget('2026-05');
      await category(full.id, (await group('Home')).id, 'Rent', 900);
      return null;`);
    const notice = () => app.script("return document.getElementById('copy-from-notice')?.textContent ?? null");
    // [month, month copied from, what the page says]
    const cases = [
      ["2026-02", "2026-01", "January 2026 has no categories to copy."],
      ["2026-04", "2026-03", "March 2026 has no categories to copy."],
      ["2026-06", "2026-05", null],
    ];
    for (const [month, from, said] of cases) {
      await showMonth(month);
      await app.click('#main-content a[href^="/budget_categories/copy_from"]');
      await at(`/budgets/${month}`);
      await drawn(said ? "#copy-from-notice" : '[id^="budget_category_"]');
      assert.equal(await notice(), said, `${month} from ${from}`);
    }
    await showMonth("2026-02");
    assert.equal(await notice(), null, "the next drawing drops it");
  });

  test("group create, edit and delete always end on the current month", async () => {
    const month = await currentMonth();
    await showMonth("2024-01");
    await app.click('#main-content a[data-navigate="/category_groups/new"]');
    await drawn("#new-group-form");
    assert.deepEqual(
      await app.script(`return [document.querySelector('#modal .sk-modal-title').textContent,
        document.querySelector('#new-group-form [name=name]').placeholder, document.activeElement.name]`),
      ["New Group", "e.g. Housing, Food, Savings", "name"],
    );
    await app.type("#new-group-form [name=name]", "Savings <goals>");
    await app.click('#new-group-form button[type="submit"]');
    await at(`/budgets/${month}`);
    const [group] = await page("return dbExec('SELECT * FROM category_groups');");
    assert.deepEqual([group.name, group.position], ["Savings <goals>", 0]);
    await drawn(`#group_${group.id}`);
    assert.equal(await app.script("return document.querySelector(arguments[0]).textContent", `#group_${group.id} h2`), "Savings <goals>");

    await showMonth("2024-02");
    await app.click(`#group_${group.id} a[href$="/edit"]`);
    await drawn("#edit-group-form");
    assert.equal(await app.text("#main-content h1"), "Edit: Savings <goals>");
    await setValue("#edit-group-form [name=name]", "Goals");
    await app.click('#edit-group-form button[type="submit"]');
    await at(`/budgets/${month}`);
    assert.equal((await page("return m.CategoryGroup.find(args[0]);", group.id)).name, "Goals");

    await showMonth("2024-03");
    await go(`/category_groups/${group.id}/edit`);
    await drawn("#delete-group-btn");
    await app.click("#delete-group-btn");
    assert.equal(await answer("ok"), 'Delete "Goals"?');
    await at(`/budgets/${month}`);
    assert.equal(await page("return m.CategoryGroup.find(args[0]);", group.id), null);

    await showMonth("2024-04");
    await go("/category_groups/new");
    await drawn("#new-group-form");
    await app.script("document.querySelector('#modal .sk-modal-backdrop').click()");
    await at(`/budgets/${month}`);
  });
});
