import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { renameSync, rmSync } from "node:fs";
import { join } from "node:path";
import webdriver from "selenium-webdriver";
import { App, makeHome } from "./lib/app.js";

const { Key } = webdriver;

// Every page body gets the models as m, dbRun, and small fixture makers.
// Categories made here roll over unless told otherwise.
const PRELUDE = `
  const group = (name, position = 0) => m.CategoryGroup.create({ name, position });
  const budget = (month, extra = {}) => m.Budget.create({ month: month + '-01', user_id: 1, total_income: 0, ...extra });
  const category = (budgetId, groupId, name, planned, extra = {}) =>
    m.BudgetCategory.create({ budget_id: budgetId, category_group_id: groupId, name, planned_amount: planned, rolls_over: 1, ...extra });
  const tx = (attrs) => m.Transaction.create({ account_id: 1, name: 'Purchase', is_income: 0, untracked: 0, pending: 0, ...attrs });
  const spend = (c, date, amount) => tx({ date, amount, budget_category_id: c.id });`;

const TABLES = ["transaction_splits", "transactions", "budget_categories", "budgets", "category_groups", "carry_month_cache"];

const pad = (n) => String(n).padStart(2, "0");
const monthAt = (offset) => {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth() + offset, 1);
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}`;
};

// Each category row as the user reads it.
const ROWS = `return Object.fromEntries([...document.querySelectorAll('[id^="budget_category_"]')].map((row) => {
  const left = row.querySelector('[data-budget-category-target="left"]');
  return [row.querySelector('[data-category-name]').textContent, {
    planned: row.querySelector('[data-budget-category-target="planned"]').textContent,
    available: left.querySelector('[data-left-amount]').textContent,
    red: getComputedStyle(left).color === 'rgb(220, 38, 38)',
    carried: row.querySelector('[data-carried-note]')?.textContent ?? null,
    carriedRed: row.querySelector('[data-carried-note]') ? getComputedStyle(row.querySelector('[data-carried-note]')).color === 'rgb(185, 28, 28)' : null,
    rollsOver: row.querySelector('[data-budget-category-target="rollsOver"]').checked,
    target: row.querySelector('[data-target-need]')?.textContent ?? null,
  }];
}));`;
const TOTALS = `return [...document.querySelectorAll('[data-group-totals]')].map((totals) =>
  [...totals.querySelectorAll('[data-total]')].map((cell) => cell.textContent));`;
const TILES = `return Object.fromEntries([...document.querySelectorAll('#main-content .sk-stat')].map((tile) =>
  [tile.querySelector('.sk-stat-label').textContent, tile.querySelector('.sk-stat-value').textContent]));`;

describe("envelopes: roll-over, the To Assign carry and targets", () => {
  let app;
  let home;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const show = (month) => app.visit(`/budgets/${month}`, "#budget-month-select");
  const rows = () => app.script(ROWS);
  const undoLabel = () => app.asyncScript("return (await (await import('/js/history/undo_history.js')).nextSteps()).undo?.label ?? null");
  const undo = async () => {
    await app.script("document.activeElement?.blur()");
    await app.pressWith(Key.CONTROL, "z");
  };

  before(async () => {
    home = makeHome("envelopes");
    app = await App.start({ home });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(() => page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table);
    await dbRun('UPDATE budget_settings SET carry_to_assign = 0'); return null;`, TABLES));

  test("three months of a rolled category: underspent, overspent, covered by raising the plan", async () => {
    // Groceries rolls over; Fun does not.
    //   December: planned 100, spent 80 → available 20, carried into January.
    //   January: planned 100, spent 135 → available 20 + 100 − 135 = −15 (red).
    //   February: planned 100, spent 90 → −15 + 100 − 90 = −5; raising the plan
    //   to 115 covers it: −15 + 115 − 90 = 10.
    //   March (copied from February): planned 115, spent 0 → 10 + 115 = 125.
    //   Fun: December 50 − 70 = −20 stays in December; January 50 − 10 = 40.
    // Group totals of January: planned 150, spent 145, available −15 + 40 = 25.
    await page(`
      const food = await group('Food');
      const [dec, jan, feb] = [await budget('2025-12'), await budget('2026-01'), await budget('2026-02')];
      await spend(await category(dec.id, food.id, 'Groceries', 100), '2025-12-10', 80);
      await spend(await category(dec.id, food.id, 'Fun', 50, { rolls_over: 0 }), '2025-12-11', 70);
      await spend(await category(jan.id, food.id, 'Groceries', 100), '2026-01-10', 135);
      await spend(await category(jan.id, food.id, 'Fun', 50, { rolls_over: 0 }), '2026-01-11', 10);
      await spend(await category(feb.id, food.id, 'Groceries', 100), '2026-02-10', 90);`);

    await show("2026-01");
    assert.deepEqual(await rows(), {
      Fun: { planned: "$50.00", available: "$40.00", red: false, carried: null, carriedRed: null, rollsOver: false, target: null },
      Groceries: { planned: "$100.00", available: "-$15.00", red: true, carried: "+$20.00 from December", carriedRed: false, rollsOver: true, target: null },
    });
    assert.deepEqual(await app.script(TOTALS), [["$150.00", "$145.00", "$25.00"]]);
    assert.equal(await app.script("return document.querySelector('#main-content section header').textContent.includes('Available')"), true);

    await show("2026-02");
    const row = '[id^="budget_category_"]';
    assert.deepEqual(await rows().then((r) => [r.Groceries.available, r.Groceries.red, r.Groceries.carried, r.Groceries.carriedRed]),
      ["-$5.00", true, "-$15.00 from January", true]);
    await app.click(`${row} [data-budget-category-target="planned"]`);
    await app.type(`${row} input`, "115" + Key.ENTER);
    // The row, the group's totals and the month's totals follow at once.
    await app.waitFor(async () => (await rows()).Groceries?.available === "$10.00", { message: "the live available amount" });
    assert.deepEqual(await app.script(TOTALS), [["$115.00", "$90.00", "$10.00"]]);
    assert.equal(await app.script("return document.querySelector('[data-month-total=\"available\"]').textContent"), "$10.00");
    await show("2026-02");
    assert.equal((await rows()).Groceries.available, "$10.00", "the same once drawn afresh");

    // A month made from February copies the roll-over flag.
    await app.visit("/budget_categories/copy_from?month=2026-03&from_month=2026-02", '[id^="budget_category_"]');
    assert.deepEqual(await rows().then((r) => [r.Groceries.available, r.Groceries.carried, r.Groceries.rollsOver]), ["$125.00", "+$10.00 from February", true]);
  });

  test("a new category rolls over; the edit page's switch and target fields store them", async () => {
    const id = await page(`
      const food = await group('Food');
      const b = await budget('2026-04');
      return (await category(b.id, food.id, 'Books', 10, { rolls_over: 0 })).id;`);
    await app.visit(`/budget_categories/${id}/edit`, "#edit-category-form");
    const balanceOffered = () => app.script("return !document.querySelector('option[value=\"balance\"]').disabled");
    assert.equal(await balanceOffered(), false, "a balance target only for a rolled category");
    await app.click('#edit-category-form [name="rolls_over"]');
    assert.equal(await balanceOffered(), true);
    await app.script("document.querySelector('[name=\"target_kind\"]').value = 'balance'");
    await app.type('[name="target_amount"]', "250");
    await app.click('#edit-category-form button[type="submit"]');
    await app.waitFor(async () => (await app.path()) === "/budgets/2026-04", { message: "back to the month" });
    const stored = await page(`return (await m.BudgetCategory.find(args[0]));`, id);
    assert.deepEqual([stored.rolls_over, stored.target_kind, stored.target_amount, stored.target_date], [1, "balance", 250, null]);

    const groupId = await page(`return (await m.CategoryGroup.all())[0].id;`);
    const budgetId = await page(`return (await m.Budget.findByMonth('2026-04')).id;`);
    await app.visit(`/budget_categories/new?budget_id=${budgetId}&category_group_id=${groupId}`, "#new-category-form");
    await app.type('#new-category-form [name="name"]', "Garden");
    await app.click('#new-category-form button[type="submit"]');
    await app.waitFor(async () => (await page(`return (await dbExec("SELECT rolls_over FROM budget_categories WHERE name = 'Garden'"))[0]?.rolls_over ?? null;`)) === 1,
      { message: "the new category rolls over" });
  });

  test("toggling roll-over in the row is one undo step, undone with Ctrl+Z", async () => {
    await page(`
      const food = await group('Food');
      const [dec, jan] = [await budget('2025-12'), await budget('2026-01')];
      await spend(await category(dec.id, food.id, 'Groceries', 100, { rolls_over: 0 }), '2025-12-10', 80);
      await spend(await category(jan.id, food.id, 'Groceries', 100, { rolls_over: 0 }), '2026-01-10', 30);`);
    await show("2026-01");
    const groceries = async () => (await rows()).Groceries;
    assert.deepEqual(await groceries().then((g) => [g.available, g.carried, g.rollsOver]), ["$70.00", null, false]);
    assert.equal(await app.script("return document.querySelector('#main-content section header').textContent.includes('Left')"), true);

    await app.click('[data-budget-category-target="rollsOver"]');
    // December left 20 (100 − 80); it now counts: 20 + 100 − 30.
    await app.waitFor(async () => (await groceries()).available === "$90.00", { message: "the rolled figure" });
    assert.deepEqual(await groceries().then((g) => [g.carried, g.rollsOver]), ["+$20.00 from December", true]);
    assert.equal(await undoLabel(), "turn roll-over on for Groceries");

    await undo();
    await app.waitFor(async () => (await groceries()).available === "$70.00", { message: "undone" });
    assert.deepEqual(await groceries().then((g) => [g.carried, g.rollsOver]), [null, false]);
    assert.equal(await page(`return (await dbExec("SELECT rolls_over FROM budget_categories WHERE budget_id = (SELECT id FROM budgets WHERE month = '2026-01-01')"))[0].rolls_over;`), 0);
  });

  test("carry unassigned money: off by default, chained month by month when on; tiles and dashboard agree", async () => {
    const [m2, m1, m0] = [monthAt(-2), monthAt(-1), monthAt(0)];
    // Two months ago: income 1000, assigned 900 → To Assign 100.
    // Last month: income 500, assigned 550 → −50 alone; with the carry −50 + 100 = 50.
    // This month: income 200 + budget income 100, assigned 250 → 50 alone; with the carry 50 + 50 = 100.
    await page(`
      const g = await group('Bills');
      const [a, b, c] = [await budget(args[0]), await budget(args[1]), await budget(args[2], { total_income: 100 })];
      await category(a.id, g.id, 'Rent', 900);
      await category(b.id, g.id, 'Rent', 550);
      await category(c.id, g.id, 'Rent', 250);
      await tx({ date: args[0] + '-01', amount: -1000, is_income: 1 });
      await tx({ date: args[1] + '-15', amount: -500, is_income: 1 });
      await tx({ date: args[2] + '-02', amount: -200, is_income: 1 });`, m2, m1, m0);
    const toAssign = async (month) => {
      await show(month);
      return (await app.script(TILES))["To Assign"];
    };
    assert.deepEqual([await toAssign(m1), await toAssign(m0)], ["-$50.00", "$50.00"], "off: each month alone");

    await app.click("#carry-to-assign-switch");
    await app.waitFor(async () => (await app.script(TILES))["To Assign"] === "$100.00", { message: "the carry on" });
    assert.equal(await undoLabel(), "turn on carrying unassigned money to next month");
    assert.equal(await app.script("return document.querySelector('[data-figure=\"to-assign-carried\"]').textContent"), "incl. $50.00 carried in");
    assert.deepEqual([await toAssign(m2), await toAssign(m1)], ["$100.00", "$50.00"]);
    await app.visit("/", "#income-modal-btn");
    assert.equal((await app.script(TILES))["To Assign"], "$100.00", "the dashboard shows the same To Assign");

    await show(m0);
    await undo();
    await app.waitFor(async () => (await app.script(TILES))["To Assign"] === "$50.00", { message: "undone: off again" });
    assert.equal(await app.script("return document.getElementById('carry-to-assign-switch').checked"), false);
  });

  test("each kind of target's need this month, and Plan targets in one undo step", async () => {
    // March 2026; February's plans give the carries:
    //   Rent (monthly 1200, not rolled): planned 1000 → 200 more needed.
    //   Vacation (1200 by May 2026, rolled): carried 300; (1200 − 300) ÷ 3 months
    //     (March, April, May) = 300; planned 0 → 300 more.
    //   Emergency (balance 1000, rolled): carried 700 − 50 = 650, spent 30 in
    //     March; need 1000 − (650 − 30) = 380; planned 100 → 280 more.
    //   Gifts (600 by August 2026, not rolled, holds nothing): 600 ÷ 6 = 100; planned 100 → ✓.
    await page(`
      const g = await group('Goals');
      const [feb, mar] = [await budget('2026-02'), await budget('2026-03')];
      await category(feb.id, g.id, 'Vacation', 300);
      await spend(await category(feb.id, g.id, 'Emergency', 700), '2026-02-03', 50);
      await category(mar.id, g.id, 'Rent', 1000, { rolls_over: 0, target_kind: 'monthly', target_amount: 1200 });
      await category(mar.id, g.id, 'Vacation', 0, { target_kind: 'by_date', target_amount: 1200, target_date: '2026-05-20' });
      await spend(await category(mar.id, g.id, 'Emergency', 100, { target_kind: 'balance', target_amount: 1000 }), '2026-03-04', 30);
      await category(mar.id, g.id, 'Gifts', 100, { rolls_over: 0, target_kind: 'by_date', target_amount: 600, target_date: '2026-08-01' });`);
    await show("2026-03");
    const targets = async () => Object.fromEntries(Object.entries(await rows()).map(([name, row]) => [name, [row.planned, row.target]]));
    assert.deepEqual(await targets(), {
      Emergency: ["$100.00", "$280.00 more needed"],
      Gifts: ["$100.00", "Target ✓"],
      Rent: ["$1,000.00", "$200.00 more needed"],
      Vacation: ["$0.00", "$300.00 more needed"],
    });

    // An in-place change moves the row's need at once.
    const rent = '[id^="budget_category_"][data-need="1200"]';
    await app.click(`${rent} [data-budget-category-target="planned"]`);
    await app.type(`${rent} input`, "1150" + Key.ENTER);
    await app.waitFor(async () => (await targets()).Rent[1] === "$50.00 more needed", { message: "the live need" });

    await app.click("#plan-targets-btn");
    await app.waitFor(async () => (await targets()).Vacation[0] === "$300.00", { message: "targets planned" });
    assert.deepEqual(await targets(), {
      Emergency: ["$380.00", "Target ✓"],
      Gifts: ["$100.00", "Target ✓"],
      Rent: ["$1,200.00", "Target ✓"],
      Vacation: ["$300.00", "Target ✓"],
    });
    assert.equal(await undoLabel(), "plan targets for 3 categories");
    const emergency = (await rows()).Emergency;
    assert.deepEqual([emergency.available, emergency.carried], ["$1,000.00", "+$650.00 from February"], "the balance reached");

    await undo();
    await app.waitFor(async () => (await targets()).Vacation[0] === "$0.00", { message: "plan undone" });
    assert.deepEqual((await targets()).Rent, ["$1,150.00", "$50.00 more needed"]);
  });

  test("the carries stay right after a past month's transaction changes, and after its undo", async () => {
    // December: planned 100, spent 80 → +20 into January; January planned 100,
    // spent 50 → 70 into February. Changing December's 80 to 130 makes it −30,
    // January 20, February's carry 20.
    const txId = await page(`
      const food = await group('Food');
      const [dec, jan, feb] = [await budget('2025-12'), await budget('2026-01'), await budget('2026-02')];
      const t = await spend(await category(dec.id, food.id, 'Groceries', 100), '2025-12-10', 80);
      await spend(await category(jan.id, food.id, 'Groceries', 100), '2026-01-10', 50);
      await category(feb.id, food.id, 'Groceries', 0);
      return t.id;`);
    await show("2026-02");
    assert.equal((await rows()).Groceries.carried, "+$70.00 from January");
    const cached = () => page(`return (await dbExec('SELECT month_key FROM carry_month_cache ORDER BY month_key')).map((r) => r.month_key);`);
    assert.deepEqual(await cached(), ["2026-01", "2026-02"], "the drawing stored its carries");

    await page(`await m.Transaction.update(args[0], { amount: 130 }, { step: (await import('/js/history/step.js')).newStep('edit Purchase') });`, txId);
    assert.deepEqual(await cached(), [], "the change dropped every later month's carries");
    await show("2026-02");
    assert.deepEqual(await rows().then((r) => [r.Groceries.available, r.Groceries.carried]), ["$20.00", "+$20.00 from January"]);

    await undo();
    await app.waitFor(async () => (await rows()).Groceries.carried === "+$70.00 from January", { message: "the undo's carries" });
    assert.deepEqual(await cached(), ["2026-01", "2026-02"]);
  });

  test("screenshots of a month with carried amounts and targets", async () => {
    await page(`
      const food = await group('Food & Household');
      const goals = await group('Goals');
      const [feb, mar] = [await budget('2026-02'), await budget('2026-03')];
      await spend(await category(feb.id, food.id, 'Groceries', 400, { emoji: '🛒' }), '2026-02-03', 380);
      await spend(await category(feb.id, food.id, 'Eating out with friends and family', 120), '2026-02-05', 165);
      await category(feb.id, goals.id, 'Vacation', 300, { emoji: '🏖' });
      await spend(await category(mar.id, food.id, 'Groceries', 400, { emoji: '🛒', target_kind: 'monthly', target_amount: 450 }), '2026-03-03', 120);
      await spend(await category(mar.id, food.id, 'Eating out with friends and family', 120), '2026-03-05', 30);
      await category(mar.id, food.id, 'Cleaning', 40, { rolls_over: 0 });
      await category(mar.id, goals.id, 'Vacation', 0, { emoji: '🏖', target_kind: 'by_date', target_amount: 1500, target_date: '2026-06-01' });
      await tx({ date: '2026-03-01', amount: -2000, is_income: 1 });`);
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await show("2026-03");
      await app.windowShot(`envelopes-${width}x${height}`);
      await app.script("window.scrollTo(0, document.getElementById('budget-groups').offsetTop - 8)");
      // A row's ✎ under the pointer would show its tooltip over the shot.
      await app.driver.actions().move({ x: 2, y: 2 }).perform();
      await app.windowShot(`envelopes-${width}x${height}-rows`);
    }
    await app.resize(1200, 800);
  });
});

describe("envelopes on an upgraded store", () => {
  test("a store of the migrations before envelopes keeps every figure: nothing rolls over", async () => {
    const home = makeHome("envelopes-upgrade");
    let app = await App.start({ home });
    try {
      await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
      // November: Groceries 100 − 80 = 20 left, Fun 50 − 70 = −20; income 1000 − 150 = 850 to assign.
      // December: Groceries 100 − 130 = −30 (red), Fun 50 − 0 = 50; income 900 − 150 = 750.
      // Group totals of December: planned 200, spent 130, left 20.
      const built = await app.asyncScript(`
        const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');
        const { MIGRATIONS } = await import('/js/migrations.js');
        const db = await SqlDatabase.load('sqlite:old.db');
        for (const { version, sql } of MIGRATIONS) {
          if (version > 41) continue;
          await db.execute(sql);
          await db.execute('INSERT INTO schema_migrations (version) VALUES (?)', [version]);
        }
        await db.execute("INSERT INTO category_groups (id, name, position) VALUES (1, 'Everyday', 0)");
        await db.execute("INSERT INTO budgets (id, user_id, month, total_income) VALUES (1, 1, '2025-11-01', 0), (2, 1, '2025-12-01', 0)");
        await db.execute("INSERT INTO budget_categories (id, budget_id, category_group_id, name, planned_amount) VALUES " +
          "(1, 1, 1, 'Groceries', 100), (2, 1, 1, 'Fun', 50), (3, 2, 1, 'Groceries', 100), (4, 2, 1, 'Fun', 50)");
        await db.execute("INSERT INTO transactions (account_id, budget_category_id, name, amount, date, is_income) VALUES " +
          "(1, 1, 'Shop', 80, '2025-11-04', 0), (1, 2, 'Show', 70, '2025-11-05', 0), (1, 3, 'Shop', 130, '2025-12-04', 0), " +
          "(1, NULL, 'Pay', -1000, '2025-11-01', 1), (1, NULL, 'Pay', -900, '2025-12-01', 1)");
        await db.close();
        return true;`);
      assert.equal(built, true);
      await app.quit();
      for (const suffix of ["", "-wal", "-shm"]) rmSync(join(home.appData, "tallyfern.db" + suffix), { force: true });
      renameSync(join(home.appData, "old.db"), join(home.appData, "tallyfern.db"));
      app = await App.start({ home });
      await app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });

      const month = async (key) => {
        await app.visit(`/budgets/${key}`, "#budget-month-select");
        const shown = await app.script(ROWS);
        return {
          rows: Object.fromEntries(Object.entries(shown).map(([name, r]) => [name, [r.available, r.red, r.carried, r.rollsOver]])),
          tiles: await app.script(TILES),
          totals: await app.script(TOTALS),
          head: await app.script("return document.querySelector('#main-content section header').textContent.includes('Left')"),
        };
      };
      assert.deepEqual(await month("2025-11"), {
        rows: { Fun: ["-$20.00", true, null, false], Groceries: ["$20.00", false, null, false] },
        tiles: { "Income ↗": "$1,000.00", "To Assign": "$850.00", Assigned: "$150.00" },
        totals: [["$150.00", "$150.00", "$0.00"]],
        head: true,
      });
      assert.deepEqual(await month("2025-12"), {
        rows: { Fun: ["$50.00", false, null, false], Groceries: ["-$30.00", true, null, false] },
        tiles: { "Income ↗": "$900.00", "To Assign": "$750.00", Assigned: "$150.00" },
        totals: [["$150.00", "$130.00", "$20.00"]],
        head: true,
      });
    } finally {
      await app?.quit();
      rmSync(home.home, { recursive: true, force: true });
    }
  });
});
