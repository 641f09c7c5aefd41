import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";

const { Key } = webdriver;

// Every page body gets the models as m, dbRun, and small fixture makers.
const PRELUDE = `
  const group = (name, position = 0) => m.CategoryGroup.create({ name, position });
  const budget = (month, extra = {}) => m.Budget.create({ month: month + '-01', user_id: 1, total_income: 0, ...extra });
  const category = (budgetId, groupId, name, planned, extra = {}) =>
    m.BudgetCategory.create({ budget_id: budgetId, category_group_id: groupId, name, planned_amount: planned, ...extra });
  const tx = (attrs) => m.Transaction.create({ account_id: 1, name: 'Purchase', is_income: 0, untracked: 0, pending: 0, ...attrs });`;

const TABLES = ["transaction_splits", "transactions", "budget_categories", "budgets", "category_groups"];

describe("the monthly budget page", () => {
  let app;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const show = (month) => app.visit(`/budgets/${month}`, "#budget-month-select");
  const tiles = () =>
    app.script(`return [...document.querySelectorAll('#main-content .sk-stat')].map((tile) => ({
      label: tile.querySelector('.sk-stat-label').textContent,
      value: tile.querySelector('.sk-stat-value').textContent,
      background: getComputedStyle(tile).backgroundColor,
      color: getComputedStyle(tile.querySelector('.sk-stat-value')).color,
      labelColor: getComputedStyle(tile.querySelector('.sk-stat-label')).color,
    }));`);
  // Each category row as the user reads it, by card.
  const cards = () =>
    app.script(`return [...document.querySelectorAll('#main-content section[id^="group_"]')].map((card) => ({
      id: card.id,
      title: card.querySelector('h2').textContent,
      rows: [...card.querySelectorAll('[id^="budget_category_"]')].map((row) => row.querySelector('[data-category-name]').textContent),
      empty: card.textContent.includes('No categories yet.'),
    }));`);

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(() => page(`localStorage.removeItem('zelk_user');
    for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;`, TABLES));

  test("a month never shown before gets its budget; income counts by absolute value within the month", async () => {
    await page(`
      const income = (date, amount, extra = {}) => tx({ date, amount, is_income: 1, ...extra });
      await income('2025-12-01', -1000, { merchant_name: 'Acme Payroll' });
      await income('2025-12-31', 200, { name: 'Gift' });
      await income('2026-01-01', -500);
      await income('2025-11-30', -300);
      await income('2025-12-15', -700, { deleted_at: '2025-12-16T00:00:00.000Z' });
      await tx({ date: '2025-12-10', amount: -50, name: 'Refund' });
      localStorage.setItem('zelk_user', JSON.stringify({ id: 7 }));`);

    await show("2025-12");
    const shown = await app.script(`
      const main = document.getElementById('main-content');
      const select = document.getElementById('budget-month-select');
      const link = (text) => [...main.querySelectorAll('a')].find((a) => a.textContent === text)?.getAttribute('data-navigate');
      return {
        options: [...select.options].map((o) => [o.textContent, o.value, o.selected]).filter((o, i) => i === 0 || i === 9 || o[2]),
        previous: main.querySelector('a[aria-label="Previous month"]').getAttribute('data-navigate'),
        next: main.querySelector('a[aria-label="Next month"]').getAttribute('data-navigate'),
        copy: link('Copy from November 2025'),
        newGroup: link('+ New Group'),
      };`);
    assert.deepEqual(shown, {
      options: [["June 2025", "2025-06", false], ["December 2025", "2025-12", true], ["March 2026", "2026-03", false]],
      previous: "/budgets/2025-11",
      next: "/budgets/2026-01",
      copy: "/budget_categories/copy_from?month=2025-12&from_month=2025-11",
      newGroup: "/category_groups/new",
    });
    assert.deepEqual((await tiles()).map(({ label, value }) => [label, value]), [
      ["Income ↗", "$1,200.00"],
      ["To Assign", "$1,200.00"],
      ["Assigned", "$0.00"],
    ]);
    const stored = await page("return m.Budget.findByMonth('2025-12');");
    assert.deepEqual([stored.month, stored.user_id, stored.total_income], ["2025-12-01", 7, 0]);

    await app.click("#income-modal-btn");
    await app.waitFor(() => app.script("return document.querySelector('#modal .sk-modal-title')?.textContent"));
    const dialog = await app.script(`const m = document.querySelector('#modal');
      return { title: m.querySelector('.sk-modal-title').textContent, subtitle: m.querySelector('.sk-modal-subtitle').textContent,
        rows: [...m.querySelectorAll('.sk-divided > div')].map((row) => row.innerText.split('\\n').filter(Boolean)),
        green: getComputedStyle(m.querySelector('.sk-divided > div > div:last-child')).color };`);
    assert.deepEqual(dialog, {
      title: "Income — December 2025",
      subtitle: "2 transactions · $1,200.00 total",
      rows: [["Gift", "Dec 31, 2025", "+$200.00"], ["Acme Payroll", "Dec 1, 2025", "+$1,000.00"]],
      green: "rgb(21, 128, 61)",
    });
    await app.script("document.querySelector('#modal .sk-modal-backdrop').click()");
    assert.equal(await app.script("return document.getElementById('modal').children.length"), 0);

    // A stored income of the budget adds to the income; a month without income says so.
    await page("const b = await m.Budget.findByMonth('2025-12'); await m.Budget.update(b.id, { total_income: 34.5 });");
    await show("2025-12");
    assert.deepEqual((await tiles()).slice(0, 2).map((t) => t.value), ["$1,234.50", "$1,234.50"]);
    await show("2026-02");
    await app.click("#income-modal-btn");
    await app.waitFor(() => app.script("return document.querySelector('#modal .sk-modal-body')?.textContent"));
    assert.deepEqual(
      await app.script(`return [document.querySelector('#modal .sk-modal-title').textContent,
        document.querySelector('#modal .sk-modal-subtitle'), document.querySelector('#modal .sk-modal-body').textContent]`),
      ["Income — February 2026", null, "No income transactions this month."],
    );
    await app.click("#modal [data-close-modal]");

    // The month select and the steps move between months, also into the next year.
    await show("2025-12");
    await app.script(`const s = document.getElementById('budget-month-select'); s.value = '2025-09';
      s.dispatchEvent(new Event('change'));`);
    await app.waitFor(async () => (await app.path()) === "/budgets/2025-09", { message: "month select" });
    await show("2025-12");
    await app.click('#main-content a[aria-label="Next month"]');
    await app.waitFor(() => app.script("return document.getElementById('budget-month-select')?.value === '2026-01'"));
    assert.equal(await app.path(), "/budgets/2026-01");
  });

  test("each category row shows planned, spent, left and its bar", async () => {
    // [name, planned, expense amounts, planned text, spent text, left text, left red, bar: null or [percent, red]]
    const cases = [
      ["Nothing planned", 0, [25], "$0.00", "$25.00", "-$25.00", true, null],
      ["Overspent", 100, [150], "$100.00", "$150.00", "-$50.00", true, ["100", true]],
      ["Refunded", 300, [80, -30], "$300.00", "$50.00", "$250.00", false, ["16.7", false]],
      ["Untouched", 40, [], "$40.00", "$0.00", "$40.00", false, ["0", false]],
    ];
    await page(`
      const g = await group('Living');
      const b = await budget('2026-03');
      for (const [name, planned, amounts] of args[0]) {
        const c = await category(b.id, g.id, name, planned);
        for (const amount of amounts) await tx({ date: '2026-03-05', amount, budget_category_id: c.id });
      }`, cases);
    await show("2026-03");

    const rows = await app.script(`return [...document.querySelectorAll('[id^="budget_category_"]')].map((row) => {
      const cells = row.firstElementChild.children;
      const bar = row.querySelector('[role="progressbar"]');
      return [row.querySelector('[data-category-name]').textContent,
        row.querySelector('[data-budget-category-target="planned"]').textContent, cells[2].textContent, cells[3].textContent,
        getComputedStyle(cells[3]).color === 'rgb(220, 38, 38)',
        bar && [bar.getAttribute('aria-valuenow'), getComputedStyle(bar.firstElementChild).backgroundColor === 'rgb(220, 38, 38)']];
    });`);
    const byName = Object.fromEntries(rows.map((row) => [row[0], row]));
    for (const [name, , , ...expected] of cases) assert.deepEqual(byName[name].slice(1), expected, name);
  });

  test("spent counts a category's own expenses and splits whatever their date; not income, transfers, removed rows or another month's namesake", async () => {
    await page(`
      const g = await group('Living');
      const march = await budget('2026-03');
      const april = await budget('2026-04');
      const food = await category(march.id, g.id, 'Food', 100);
      const fun = await category(march.id, g.id, 'Fun', 50);
      const aprilFood = await category(april.id, g.id, 'Food', 100);
      const split = async (attrs, parts) => {
        await tx({ name: 'Split', ...attrs });
        const [{ id }] = await dbExec('SELECT MAX(id) AS id FROM transactions'); // find() skips a removed row
        for (const [c, amount] of parts) await m.TransactionSplit.create({ transaction_id: id, budget_category_id: c, amount });
      };
      await tx({ date: '2026-03-05', amount: 20, budget_category_id: food.id });
      await tx({ date: '2026-04-10', amount: 2, budget_category_id: food.id });
      await tx({ date: '2026-03-05', amount: 3, untracked: 1, budget_category_id: food.id });
      await tx({ date: '2026-03-05', amount: 7, budget_category_id: food.id, deleted_at: '2026-03-06T00:00:00.000Z' });
      await tx({ date: '2026-03-05', amount: -100, is_income: 1, budget_category_id: food.id });
      await split({ date: '2026-03-06', amount: 40 }, [[food.id, 15], [fun.id, 25]]);
      await split({ date: '2026-03-07', amount: 5, deleted_at: '2026-03-08T00:00:00.000Z' }, [[fun.id, 5]]);
      await tx({ date: '2026-04-02', amount: 11, budget_category_id: aprilFood.id });`);

    const spent = () =>
      app.script(`return [...document.querySelectorAll('[id^="budget_category_"]')].map((row) =>
        [row.querySelector('[data-category-name]').textContent, row.firstElementChild.children[2].textContent, row.firstElementChild.children[3].textContent]);`);
    // The total of each row's drawer, which lists the rows its spent amount adds up.
    const drawerTotals = async () => {
      await app.script("document.querySelectorAll('[id^=\"budget_category_\"] [role=\"button\"]').forEach((toggle) => toggle.click())");
      return app.waitFor(() => app.script(`const totals = [...document.querySelectorAll('[data-budget-category-target="drawer"]')]
        .map((drawer) => drawer.innerText.match(/^(\\S+) spent$/m)?.[1]);
        return totals.every(Boolean) && totals;`), { message: "every drawer filled" });
    };
    // [month, [name, spent, left] per row]
    const cases = [
      ["2026-03", [["Food", "$37.00", "$63.00"], ["Fun", "$25.00", "$25.00"]]],
      ["2026-04", [["Food", "$11.00", "$89.00"]]],
    ];
    for (const [month, rows] of cases) {
      await show(month);
      assert.deepEqual(await spent(), rows, month);
      assert.deepEqual(await drawerTotals(), rows.map(([, amount]) => amount), `${month} drawers`);
    }
  });

  test("to assign at zero is yellow with a check, below zero red with white text", async () => {
    const WHITE = "rgb(255, 255, 255)";
    // [month, income, planned amounts, value, background, text white]
    const cases = [
      ["2027-01", 500, [200, 300], "$0.00 ✓", "rgb(250, 204, 21)", false],
      ["2027-02", 0.3, [0.1, 0.2], "$0.00 ✓", "rgb(250, 204, 21)", false],
      ["2027-03", 500, [600], "-$100.00", "rgb(220, 38, 38)", true],
      ["2027-04", 500, [100], "$400.00", WHITE, false],
    ];
    await page(`
      const g = await group('Bills');
      for (const [month, income, planned] of args[0]) {
        const b = await budget(month);
        await tx({ date: month + '-02', amount: -income, is_income: 1 });
        for (const amount of planned) await category(b.id, g.id, 'Line ' + amount, amount);
      }`, cases);
    for (const [month, , , value, background, white] of cases) {
      await show(month);
      const tile = (await tiles())[1];
      assert.deepEqual([tile.label, tile.value, tile.background], ["To Assign", value, background], month);
      assert.equal(tile.color === WHITE && tile.labelColor === WHITE, white, `${month} white text`);
    }
  });

  test("groups by position then name, categories by character code; a category of a removed group counts nowhere", async () => {
    const result = await page(`
      const b = await budget('2026-05');
      const beta = await group('Beta', 1);
      const zeta = await group('Zeta', 0);
      const alpha = await group('alpha', 0);
      const gone = await group('Gone', 0);
      for (const name of ['banana', 'Cherry', 'apple', 'Apple']) await category(b.id, zeta.id, name, 10);
      await category(b.id, beta.id, 'Rent', 900);
      await category(b.id, gone.id, 'Orphan', 5000);
      await tx({ date: '2026-05-03', amount: -1000, is_income: 1 });
      await m.CategoryGroup.destroy(gone.id);
      return { b: b.id, alpha: alpha.id };`);
    await show("2026-05");

    assert.deepEqual((await cards()).map(({ title, rows, empty }) => [title, rows, empty]), [
      ["Zeta", ["Apple", "Cherry", "apple", "banana"], false],
      ["alpha", [], true],
      ["Beta", ["Rent"], false],
    ]);
    assert.deepEqual((await tiles()).map((t) => t.value), ["$1,000.00", "$60.00", "$940.00"]);
    const links = await app.script(`return [...document.querySelectorAll('#group_${result.alpha} a')].map((a) =>
      [a.textContent, a.getAttribute('data-navigate')]);`);
    assert.deepEqual(links, [
      ["edit", `/category_groups/${result.alpha}/edit`],
      ["+ Category", `/budget_categories/new?budget_id=${result.b}&category_group_id=${result.alpha}`],
    ]);
    assert.equal(await app.script("return document.querySelector('#main-content').textContent.includes('Copy from')"), false);
  });

  test("a month of more categories than the first screens hold shows every card in order, each row working", async () => {
    // Six groups of eight: the page draws the first cards at once and the others after it.
    const ids = await page(`
      const b = await budget('2026-08');
      const ids = [];
      for (let g = 0; g < 6; g++) {
        const grp = await group('Group ' + g, g);
        for (let c = 0; c < 8; c++) ids.push((await category(b.id, grp.id, 'Cat ' + g + '.' + c, 10)).id);
      }
      await tx({ date: '2026-08-03', amount: 4, name: 'Late card', budget_category_id: ids.at(-1) });
      return ids;`);
    await show("2026-08");
    await app.waitFor(async () => (await cards()).length === 6, { message: "every card drawn" });
    assert.deepEqual(
      (await cards()).map(({ title, rows, empty }) => ({ title, rows, empty })),
      Array.from({ length: 6 }, (_, g) => ({
        title: `Group ${g}`,
        rows: Array.from({ length: 8 }, (_, c) => `Cat ${g}.${c}`),
        empty: false,
      })),
    );
    // The last card came after the page was drawn; its rows answer like the first ones.
    const last = `#budget_category_${ids.at(-1)}`;
    await app.click(`${last} [role="button"]`);
    await app.waitFor(() => app.script(`return document.querySelector('${last} [data-budget-category-target="drawer"]').innerText.includes('Late card')`),
      { message: "the last card's drawer" });
    // An edit there moves the tiles by the row's own change, though the rows before it were drawn separately.
    await app.click(`${last} [data-budget-category-target="planned"]`);
    await app.type(`${last} input`, "50" + Key.ENTER);
    assert.deepEqual(
      await app.script(`return [document.querySelector('${last} [data-budget-category-target="left"]').textContent,
        ...[...document.querySelectorAll('#main-content .sk-stat-value')].map((value) => value.textContent)]`),
      ["$46.00", "$0.00", "-$520.00", "$520.00"],
    );
    await app.waitFor(async () => (await page("return m.BudgetCategory.find(args[0]);", ids.at(-1))).planned_amount === 50,
      { message: "50 stored" });
  });

  test("the planned amount edits in place: Enter and blur save, Escape does not", async () => {
    const { id } = await page(`
      const b = await budget('2026-06');
      const c = await category(b.id, (await group('Food')).id, 'Groceries', 100);
      return { id: c.id };`);
    await show("2026-06");
    const row = `#budget_category_${id}`;
    const stored = async () => (await page("return m.BudgetCategory.find(args[0]);", id)).planned_amount;
    const editing = () => app.script(`const row = document.querySelector('${row}');
      return [row.querySelector('[data-budget-category-target="planned"]').classList.contains('hidden'),
        document.activeElement === row.querySelector('input')];`);

    // [keys typed after the field opens, how the edit ends, shown text, stored amount]
    const cases = [
      ["250", "Enter", "$250.00", 250],
      ["999", "Escape", "$250.00", 250],
      ["75.5", "blur", "$75.50", 75.5],
    ];
    for (const [keys, end, text, amount] of cases) {
      await app.click(`${row} [data-budget-category-target="planned"]`);
      assert.deepEqual(await editing(), [true, true], `${end}: the field opens focused`);
      await app.type(`${row} input`, keys + (end === "Enter" ? Key.ENTER : end === "Escape" ? Key.ESCAPE : ""));
      if (end === "blur") await app.click("#main-content h1");
      await app.waitFor(async () => (await editing())[0] === false, { message: `${end} closes the field` });
      assert.equal(await app.text(`${row} [data-budget-category-target="planned"]`), text, end);
      await app.waitFor(async () => (await stored()) === amount, { message: `${end} stores ${amount}` });
    }
    // Escape saved nothing: after the blur case the amount is only the one it typed.
    assert.equal(await stored(), 75.5);
  });

  test("an in-place edit moves the row's left amount and bar and the tiles at once, as a fresh drawing shows them", async () => {
    const { id } = await page(`
      const b = await budget('2026-09');
      await tx({ date: '2026-09-01', amount: -500.3, is_income: 1 });
      await category(b.id, (await group('Home')).id, 'Rent', 100.1);
      const c = await category(b.id, (await group('Food')).id, 'Groceries', 200.2);
      await tx({ date: '2026-09-03', amount: 170, budget_category_id: c.id });
      await tx({ date: '2026-09-04', amount: -20, budget_category_id: c.id });
      return { id: c.id };`);
    const row = `#budget_category_${id}`;
    const RED = "rgb(220, 38, 38)";
    const [YELLOW, WHITE] = ["rgb(250, 204, 21)", "rgb(255, 255, 255)"];
    // What the user reads: the row's planned, left (red or not) and bar (percent, width, red or not), then each tile
    // with its background and whether its text is white.
    const shown = async () => {
      const [planned, left, leftRed, bar] = await app.script(`const row = document.querySelector('${row}');
        const left = row.querySelector('[data-budget-category-target="left"]');
        const bar = row.querySelector('[role="progressbar"]');
        return [row.querySelector('[data-budget-category-target="planned"]').textContent, left.textContent,
          getComputedStyle(left).color === '${RED}',
          bar && [bar.getAttribute('aria-valuenow'), bar.firstElementChild.style.width,
            getComputedStyle(bar.firstElementChild).backgroundColor === '${RED}']];`);
      const cells = (await tiles()).map((t) => [t.label, t.value, t.background, t.color === WHITE && t.labelColor === WHITE]);
      return { planned, left, leftRed, bar, tiles: cells };
    };
    const stored = async () => (await page("return m.BudgetCategory.find(args[0]);", id)).planned_amount;
    const income = ["Income ↗", "$500.30", WHITE, false];

    await show("2026-09");
    assert.deepEqual(await shown(), {
      planned: "$200.20", left: "$50.20", leftRed: false, bar: ["74.9", "74.9%", false],
      tiles: [income, ["To Assign", "$200.00", WHITE, false], ["Assigned", "$300.30", WHITE, false]],
    });

    // [keys typed, how the edit ends, stored amount, row: planned, left, left red, bar; to assign: value, background, white text; assigned]
    // Spent is 150 throughout and income 500.30; Rent keeps its 100.10.
    const cases = [
      ["400.2", "Enter", 400.2, "$400.20", "$250.20", false, ["37.5", "37.5%", false], "$0.00 ✓", YELLOW, false, "$500.30"],
      ["999", "Escape", 400.2, "$400.20", "$250.20", false, ["37.5", "37.5%", false], "$0.00 ✓", YELLOW, false, "$500.30"],
      ["600", "Enter", 600, "$600.00", "$450.00", false, ["25", "25%", false], "-$199.80", RED, true, "$700.10"],
      ["120", "blur", 120, "$120.00", "-$30.00", true, ["100", "100%", true], "$280.20", WHITE, false, "$220.10"],
      ["0", "Enter", 0, "$0.00", "-$150.00", true, null, "$400.20", WHITE, false, "$100.10"],
    ];
    for (const [keys, end, amount, planned, left, leftRed, bar, toAssign, background, white, assigned] of cases) {
      const before = await shown();
      await app.click(`${row} [data-budget-category-target="planned"]`);
      await app.type(`${row} input`, keys + (end === "Enter" ? Key.ENTER : end === "Escape" ? Key.ESCAPE : ""));
      if (end === "blur") await app.click("#main-content h1");
      const expected = {
        planned, left, leftRed, bar,
        tiles: [income, ["To Assign", toAssign, background, white], ["Assigned", assigned, WHITE, false]],
      };
      await app.waitFor(async () => (await shown()).planned === planned && (await stored()) === amount, { message: `${keys} ${end}` });
      const live = await shown();
      assert.deepEqual(live, expected, `${keys} ${end}`);
      if (end === "Escape") assert.deepEqual(live, before, "Escape changes nothing");
      await show("2026-09");
      assert.deepEqual(await shown(), live, `${keys} ${end}: a fresh drawing agrees`);
    }

    // A write that fails puts the amount, the row's figures and the tiles back.
    await page(`const update = m.BudgetCategory.update;
      window.__failed = false;
      m.BudgetCategory.update = function () {
        m.BudgetCategory.update = update;
        window.__failed = true;
        return Promise.reject(new Error('disk full'));
      };`);
    const settled = await shown();
    await app.click(`${row} [data-budget-category-target="planned"]`);
    await app.type(`${row} input`, "500.2" + Key.ENTER);
    await app.waitFor(() => app.script("return window.__failed"), { message: "the failed write" });
    await app.waitFor(async () => (await shown()).planned === "$0.00", { message: "the amount put back" });
    assert.deepEqual(await shown(), settled);
    assert.equal(await stored(), 0);
    assert.equal(await app.script(`return document.querySelector('${row} input').value`), "0");

    // The tiles drawn again still open the month's income.
    await app.click(`${row} [data-budget-category-target="planned"]`);
    await app.type(`${row} input`, "250" + Key.ENTER);
    await app.waitFor(async () => (await stored()) === 250, { message: "250 stored" });
    await app.click("#income-modal-btn");
    await app.waitFor(() => app.script("return document.querySelector('#modal .sk-modal-title')?.textContent === 'Income — September 2026'"),
      { message: "the income dialog" });
    await app.script("document.querySelector('#modal .sk-modal-backdrop').click()");

    // The screen's pointer away from the planned amounts, whose tooltip would stand over the shots.
    await app.run("xdotool", ["mousemove", "0", "0"]);
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      await app.windowShot(`budget-after-edit-${width}x${height}`);
    }
    await app.resize(1200, 800);
  });

  test("in a narrow window a row shows name, left and ⋯; its sheet's save moves the row and the tiles as a fresh drawing shows them", async () => {
    const { id } = await page(`
      const b = await budget('2026-10');
      await tx({ date: '2026-10-01', amount: -500, is_income: 1 });
      await category(b.id, (await group('Home')).id, 'Rent', 100);
      const c = await category(b.id, (await group('Food')).id, 'Groceries', 200, { emoji: '🛒' });
      await tx({ date: '2026-10-03', amount: 150, budget_category_id: c.id });
      return { id: c.id };`);
    const row = `#budget_category_${id}`;
    const resize = async (width, height) => {
      await app.resize(width, height);
      await app.waitFor(async () => Math.abs((await app.innerSize()).width - width) <= 16, { message: `${width} wide` });
    };
    // Which of the row's parts take room on screen.
    const parts = () =>
      app.script(`const row = document.querySelector('${row}');
        const [, planned, spent, left] = row.firstElementChild.children;
        const seen = (element) => element.getClientRects().length > 0;
        return { planned: seen(planned), spent: seen(spent), left: seen(left),
          more: seen(row.querySelector('[data-budget-category-target="actions"]')),
          editAndDelete: seen(row.querySelector('a[title="Edit"]')) && seen(row.querySelector('[data-budget-category-target="delete"]')) };`);
    // What the user reads of the month: the row's left amount and bar, and the tiles.
    const shown = () =>
      app.script(`const row = document.querySelector('${row}');
        return [row.querySelector('[data-budget-category-target="left"]').textContent,
          row.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow') ?? null,
          ...[...document.querySelectorAll('#main-content .sk-stat-value')].map((value) => value.textContent)];`);
    const sheet = () =>
      app.script(`const modal = document.getElementById('modal');
        const field = modal.querySelector('input[name="planned_amount"]');
        return modal.children.length ? {
          title: modal.querySelector('.sk-modal-title').textContent,
          figures: [...modal.querySelectorAll('dl > div')].map((figure) => figure.innerText.split('\\n').filter(Boolean)),
          amount: field.value, focused: document.activeElement === field,
        } : null;`);

    await resize(1200, 800);
    await show("2026-10");
    assert.deepEqual(await parts(), { planned: true, spent: true, left: true, more: false, editAndDelete: true }, "wide");
    await resize(700, 500);
    assert.deepEqual(await parts(), { planned: false, spent: false, left: true, more: true, editAndDelete: false }, "narrow");
    assert.deepEqual(await shown(), ["$50.00", "75", "$500.00", "$200.00", "$300.00"]);

    await app.click(`${row} [data-budget-category-target="actions"]`);
    await app.waitFor(() => sheet(), { message: "the sheet" });
    assert.deepEqual(await sheet(), {
      title: "🛒 Groceries", figures: [["SPENT", "$150.00"], ["LEFT", "$50.00"]], amount: "200", focused: true,
    });
    await app.run("xdotool", ["mousemove", "0", "0"]);
    await app.windowShot("budget-category-sheet-700x500");
    await resize(1200, 800);
    await app.windowShot("budget-category-sheet-1200x800");
    await resize(700, 500);

    // The typed amount replaces the one shown; Save closes the sheet and the month follows at once.
    await app.type('#modal input[name="planned_amount"]', "400");
    await app.click('#budget-category-sheet-form button[type="submit"]');
    assert.equal(await sheet(), null);
    const live = await shown();
    assert.deepEqual(live, ["$250.00", "37.5", "$500.00", "$0.00 ✓", "$500.00"]);
    await app.waitFor(async () => (await page("return m.BudgetCategory.find(args[0]);", id)).planned_amount === 400,
      { message: "400 stored" });
    await app.windowShot("budget-narrow-after-sheet-700x500");
    await show("2026-10");
    assert.deepEqual(await shown(), live, "a fresh drawing agrees");

    // A field left empty plans nothing, as the in-place edit reads it.
    await app.click(`${row} [data-budget-category-target="actions"]`);
    await app.waitFor(() => sheet(), { message: "the sheet again" });
    await app.script("document.querySelector('#modal input[name=\"planned_amount\"]').value = ''");
    await app.click('#budget-category-sheet-form button[type="submit"]');
    assert.deepEqual(await shown(), ["-$150.00", null, "$500.00", "$400.00", "$100.00"]);
    await app.waitFor(async () => (await page("return m.BudgetCategory.find(args[0]);", id)).planned_amount === 0,
      { message: "0 stored" });
    await resize(1200, 800);
  });

  test("the drawer reads a category's transactions once per drawing; row delete asks without quotes", async () => {
    const ids = await page(`
      const b = await budget('2026-07');
      const g = await group('Fun');
      const games = await category(b.id, g.id, 'Games', 50);
      const books = await category(b.id, g.id, 'Books', 20);
      await tx({ date: '2026-07-04', amount: 30, merchant_name: 'Arcade', name: 'ARCADE 123', budget_category_id: games.id });
      await tx({ date: '2026-07-09', amount: -5, name: 'Arcade refund', budget_category_id: games.id });
      const split = await tx({ date: '2026-07-06', amount: 40, name: 'Toy shop' });
      await m.TransactionSplit.create({ transaction_id: split.id, budget_category_id: games.id, amount: 25 });
      await m.TransactionSplit.create({ transaction_id: split.id, budget_category_id: books.id, amount: 15 });
      const giftReturn = await tx({ date: '2026-07-08', amount: -20, name: 'Gift return' });
      await m.TransactionSplit.create({ transaction_id: giftReturn.id, budget_category_id: games.id, amount: 12 });
      await m.TransactionSplit.create({ transaction_id: giftReturn.id, budget_category_id: books.id, amount: 8 });
      // Counts reads, and fails them for Books.
      const T = m.Transaction;
      const read = T.forBudgetCategory;
      window.__reads = 0;
      T.forBudgetCategory = function (id) {
        window.__reads++;
        return Number(id) === books.id ? Promise.reject(new Error('disk <gone>')) : read.call(this, id);
      };
      return { games: games.id, books: books.id };`);
    await show("2026-07");
    const toggle = (id) => app.click(`#budget_category_${id} [role="button"]`);
    const drawer = (id) => app.script(`const row = document.getElementById('budget_category_' + arguments[0]);
      const drawer = row.querySelector('[data-budget-category-target="drawer"]');
      return { open: !drawer.classList.contains('hidden'), turned: row.querySelector('[data-budget-category-target="chevron"]').classList.contains('rotate-90'),
        lines: drawer.innerText.split('\\n').filter(Boolean), reads: window.__reads,
        colors: [...drawer.querySelectorAll('.tabular-nums.w-24')].map((el) => getComputedStyle(el).color) };`, id);

    await toggle(ids.games);
    await app.waitFor(async () => (await drawer(ids.games)).open, { message: "drawer opens" });
    const opened = await drawer(ids.games);
    await page("await tx({ date: '2026-07-10', amount: 9, name: 'Late', budget_category_id: args[0] });", ids.games);
    await toggle(ids.games);
    assert.deepEqual((({ open, turned }) => [open, turned])(await drawer(ids.games)), [false, false]);
    await toggle(ids.games);
    await app.waitFor(async () => (await drawer(ids.games)).open, { message: "drawer reopens" });
    assert.deepEqual(await drawer(ids.games), opened, "reopening shows what was read first");
    // Each line counts what it counts in Games, a split by its part there and a return's part as money in;
    // the total is the row's Spent figure.
    const [GREEN, PLAIN] = ["rgb(21, 128, 61)", "rgb(17, 24, 39)"];
    assert.deepEqual(opened, {
      open: true,
      turned: true,
      lines: ["4 transactions", "$38.00 spent",
        "Arcade refund", "2026-07-09", "+$5.00",
        "Gift return", "Split · part of +$20.00", "2026-07-08", "+$12.00",
        "Toy shop", "Split · part of $40.00", "2026-07-06", "$25.00",
        "Arcade", "2026-07-04", "$30.00"],
      reads: 1,
      colors: [GREEN, GREEN, PLAIN, PLAIN],
    });
    assert.equal(
      await app.script(`return document.querySelector('#budget_category_${ids.games}').firstElementChild.children[2].textContent`),
      "$38.00",
    );
    await app.run("xdotool", ["mousemove", "0", "0"]);
    await app.windowShot("budget-category-drawer");

    await toggle(ids.books);
    await app.waitFor(async () => (await drawer(ids.books)).open, { message: "failed drawer opens" });
    assert.deepEqual((await drawer(ids.books)).lines, ["Error: disk <gone>"]);

    // Deleting from the row: the name without quotes; Cancel keeps it, Ok removes it and draws the month again.
    for (const [answer, kept] of [["cancel", true], ["ok", false]]) {
      await app.script(`document.querySelector('#budget_category_${ids.books} [data-budget-category-target="delete"]').click();`);
      const dialog = await app.dialog();
      assert.equal(dialog.message, "Delete Books?");
      await app.answerDialog(answer);
      if (!kept) await app.waitFor(() => app.script("return !document.getElementById('budget_category_' + arguments[0])", ids.books));
      assert.equal(Boolean(await page("return m.BudgetCategory.find(args[0]);", ids.books)), kept, answer);
    }
    assert.equal(await app.path(), "/budgets/2026-07");
  });
});
