import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { App, makeHome } from "./lib/app.js";

const { Key } = webdriver;

const PRELUDE = `
  const group = (name, position = 0) => m.CategoryGroup.create({ name, position });
  const budget = (month, extra = {}) => m.Budget.create({ month: month + '-01', user_id: 1, total_income: 0, ...extra });
  const category = (budgetId, groupId, name, planned, extra = {}) =>
    m.BudgetCategory.create({ budget_id: budgetId, category_group_id: groupId, name, planned_amount: planned, rolls_over: 0, ...extra });
  const tx = (attrs) => m.Transaction.create({ account_id: 1, name: 'Purchase', is_income: 0, untracked: 0, pending: 0, ...attrs });
  const spend = (c, date, amount, extra = {}) => tx({ date, amount, budget_category_id: c.id, ...extra });`;

const TABLES = ["transaction_splits", "transactions", "budget_categories", "budgets", "category_groups", "carry_month_cache", "sinking_funds"];

// May 2026, income $1,000.00:
//   Food/Groceries  planned 300, spent 250            → left 50
//   Food/Dining     rolls over; April planned 50, spent 60 → carries −10;
//                   planned 100, spent 102.40          → available −10 + 100 − 102.40 = −12.40
//   Fun/Movies      planned 40, spent 0               → left 40
//   Fun/Books       planned 20, spent 10              → left 10
// Assigned 460, To Assign 1000 − 460 = 540.
// Food totals: planned 400, spent 352.40, available 50 − 12.40 = 37.60; Fun: 60, 10, 50.
const MONTH = "2026-05";
const SEED = `
  const food = await group('Food', 0);
  const fun = await group('Fun', 1);
  const april = await budget('2026-04');
  await spend(await category(april.id, food.id, 'Dining', 50, { rolls_over: 1 }), '2026-04-12', 60);
  const may = await budget('2026-05', { total_income: 1000 });
  const ids = {};
  for (const [name, g, planned, spent, extra] of [
    ['Groceries', food, 300, 250, {}], ['Dining', food, 100, 102.4, { rolls_over: 1 }],
    ['Movies', fun, 40, 0, {}], ['Books', fun, 20, 10, {}],
  ]) {
    const c = await category(may.id, g.id, name, planned, extra);
    if (spent) await spend(c, '2026-05-08', spent);
    ids[name] = c.id;
  }
  return ids;`;

// Each row as the user reads it: planned, left/available, and whether it offers a cover.
const ROWS = `return Object.fromEntries([...document.querySelectorAll('[id^="budget_category_"]')].map((row) => [
  row.querySelector('[data-category-name]').textContent,
  [row.querySelector('[data-budget-category-target="planned"]').textContent,
   row.querySelector('[data-left-amount]').textContent,
   Boolean(row.querySelector('[data-money-move-target="cover"]'))],
]));`;
const TOTALS = `return [...document.querySelectorAll('[data-group-totals]')].map((totals) =>
  [...totals.querySelectorAll('[data-total]')].map((cell) => cell.textContent));`;
const TILES = `return Object.fromEntries([...document.querySelectorAll('#main-content .sk-stat')].map((tile) =>
  [tile.querySelector('.sk-stat-label').textContent, tile.querySelector('.sk-stat-value').textContent]));`;

const BEFORE_ROWS = {
  Groceries: ["$300.00", "$50.00", false],
  Dining: ["$100.00", "-$12.40", true],
  Movies: ["$40.00", "$40.00", false],
  Books: ["$20.00", "$10.00", false],
};
const BEFORE_TOTALS = [["$400.00", "$352.40", "$37.60"], ["$60.00", "$10.00", "$50.00"]];

describe("moving money between categories and covering overspending", () => {
  let app;
  let ids;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const show = () => app.visit(`/budgets/${MONTH}`, "[data-group-totals]");
  const rows = () => app.script(ROWS);
  const figures = async () => ({ rows: await rows(), totals: await app.script(TOTALS), tiles: await app.script(TILES) });
  const planned = () => page("return Object.fromEntries((await dbExec('SELECT name, planned_amount FROM budget_categories WHERE budget_id = (SELECT id FROM budgets WHERE month = ?)', ['2026-05-01'])).map((r) => [r.name, r.planned_amount]));");
  const undoLabel = () => app.asyncScript("return (await (await import('/js/history/undo_history.js')).nextSteps()).undo?.label ?? null");
  const row = (name) => `#budget_category_${ids[name]}`;
  const dialogOpen = (css) => app.waitFor(() => app.script("return Boolean(document.querySelector(arguments[0]))", css), { message: css });
  const dialogGone = () => app.waitFor(() => app.script("return !document.querySelector('#modal [role=dialog]')"), { message: "the dialog closing" });
  const choose = (field, name) => app.click(`#move-money-form select[name="${field}"] option[value="${ids[name]}"]`);
  // The dialog's fields as they stand: amount, chosen from and to (option texts).
  const moveFields = () => app.script(`const form = document.getElementById('move-money-form');
    const picked = (name) => form.elements[name].selectedOptions[0]?.textContent ?? null;
    return [form.elements.amount.value, picked('from_id'), picked('to_id')];`);
  // Submits a dialog and waits for the month drawn afresh (the stale mark gone).
  const confirm = async (css) => {
    await app.script("document.getElementById('budget-groups').insertAdjacentHTML('beforeend', '<i id=\"e2e-stale\"></i>')");
    await app.click(css);
    await dialogGone();
    await app.waitFor(() => app.script("return !document.getElementById('e2e-stale') && Boolean(document.querySelector('[data-group-totals]'))"), { message: "the month drawn again" });
  };
  const openMove = async (name) => {
    await app.driver.actions().move({ origin: await app.find(row(name)) }).perform();
    await app.click(`${row(name)} [data-money-move-target="move"]`);
    await dialogOpen("#move-money-form");
  };
  const openCover = async (name) => {
    await app.click(`${row(name)} [data-money-move-target="cover"]`);
    await dialogOpen("#cover-overspending-form");
  };
  const coverSources = () => app.script(`return [...document.querySelectorAll('[data-cover-source]')].map((choice) => [
    choice.querySelector('[data-source-name]').textContent, choice.querySelector('[data-source-available]').textContent,
    choice.querySelector('input').disabled, choice.querySelector('input').checked]);`);

  before(async () => {
    app = await App.start({ home: makeHome("envelope-moves") });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await app.resize(1200, 800);
    await page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table);
      await dbRun('UPDATE budget_settings SET carry_to_assign = 0'); return null;`, TABLES);
    ids = await page(SEED);
  });

  test("a move from a row changes both plans in one step, keeps To Assign, and Ctrl+Z takes it back", async () => {
    await show();
    const before = await figures();
    assert.deepEqual(before.rows, BEFORE_ROWS);
    assert.deepEqual(before.totals, BEFORE_TOTALS);
    assert.deepEqual([before.tiles["To Assign"], before.tiles.Assigned], ["$540.00", "$460.00"]);

    await openMove("Groceries");
    assert.deepEqual(await moveFields(), ["", "Groceries ($50.00 available)", "Choose a category"]);
    await app.type("#move-money-form [name=amount]", "25");
    await choose("to_id", "Movies");
    await confirm("#move-money-form [type=submit]");

    // Groceries 300 − 25 = 275, left 25; Movies 40 + 25 = 65, left 65.
    // Food: planned 375, available 25 − 12.40 = 12.60; Fun: planned 85, available 75.
    const after = await figures();
    assert.deepEqual(after.rows, { ...BEFORE_ROWS, Groceries: ["$275.00", "$25.00", false], Movies: ["$65.00", "$65.00", false] });
    assert.deepEqual(after.totals, [["$375.00", "$352.40", "$12.60"], ["$85.00", "$10.00", "$75.00"]]);
    assert.deepEqual([after.tiles["To Assign"], after.tiles.Assigned], ["$540.00", "$460.00"], "the total assigned stays the same");
    assert.equal(await undoLabel(), "move $25.00 from Groceries to Movies");

    await app.script("document.activeElement?.blur()");
    await app.pressWith(Key.CONTROL, "z");
    await app.waitFor(async () => (await rows()).Groceries?.[0] === "$300.00", { message: "the move taken back" });
    assert.deepEqual(await rows(), BEFORE_ROWS, "both amounts back in one undo");
    assert.deepEqual(await planned(), { Groceries: 300, Dining: 100, Movies: 40, Books: 20 });
  });

  test("refused moves say why and change nothing", async () => {
    await show();
    await openMove("Movies");
    // [amount typed, to, message]
    const cases = [
      ["400", "Books", "Movies has $40.00 planned: moving $400.00 would make it negative."],
      ["40.01", "Books", "Movies has $40.00 planned: moving $40.01 would make it negative."],
      ["0", "Books", "Enter an amount above $0.00."],
      ["abc", "Books", "Enter an amount above $0.00."],
      ["5", "Movies", "Choose two different categories."],
    ];
    for (const [amount, to, message] of cases) {
      await app.script("document.querySelector('#move-money-form [name=amount]').value = arguments[0]", amount);
      await choose("to_id", to);
      await app.click("#move-money-form [type=submit]");
      await app.waitFor(() => app.script("return document.getElementById('money-move-error').textContent === arguments[0]", message), { message });
      assert.equal(await app.script("return getComputedStyle(document.getElementById('money-move-error')).display !== 'none'"), true);
    }
    assert.deepEqual(await planned(), { Groceries: 300, Dining: 100, Movies: 40, Books: 20 });

    // All of the plan may go.
    await app.script("document.querySelector('#move-money-form [name=amount]').value = '40'");
    await choose("to_id", "Books");
    await confirm("#move-money-form [type=submit]");
    assert.deepEqual((await rows()).Movies, ["$0.00", "$0.00", false]);
    assert.deepEqual((await rows()).Books, ["$60.00", "$50.00", false]);
  });

  test("dragging a planned amount onto another row opens the dialog with both and the source's available amount", async () => {
    await show();
    // Drags of the page's own making: WebDriver's pointer drags do not start HTML drags in the web view.
    const drag = (from, onto) => app.script(`const data = new DataTransfer();
      const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      const source = document.querySelector(arguments[0] + ' [data-money-move-target="source"]');
      const target = document.querySelector(arguments[1] + ' [data-left-amount]');
      fire(source, 'dragstart');
      fire(target, 'dragenter');
      const accepted = !fire(target, 'dragover');
      const marked = document.querySelector(arguments[1]).hasAttribute('data-money-drop');
      if (accepted) fire(target, 'drop');
      fire(source, 'dragend');
      return { accepted, marked, draggable: source.draggable };`, row(from), row(onto));

    assert.deepEqual(await drag("Groceries", "Books"), { accepted: true, marked: true, draggable: true });
    await dialogOpen("#move-money-form");
    assert.deepEqual(await moveFields(), ["50.00", "Groceries ($50.00 available)", "Books ($10.00 available)"]);
    await confirm("#move-money-form [type=submit]");
    // Groceries 300 − 50 = 250, left 0; Books 20 + 50 = 70, left 60.
    // Food: planned 250 + 100, available 0 − 12.40; Fun: planned 40 + 70, available 40 + 60.
    assert.deepEqual(await rows(), { ...BEFORE_ROWS, Groceries: ["$250.00", "$0.00", false], Books: ["$70.00", "$60.00", false] });
    assert.deepEqual(await app.script(TOTALS), [["$350.00", "$352.40", "-$12.40"], ["$110.00", "$10.00", "$100.00"]]);
    assert.equal(await undoLabel(), "move $50.00 from Groceries to Books");

    // An overspent source offers no amount; a drop on the dragged row itself is not taken.
    assert.equal((await drag("Dining", "Dining")).accepted, false);
    assert.equal(await app.script("return Boolean(document.querySelector('#modal [role=dialog]'))"), false);
    assert.equal((await drag("Dining", "Movies")).accepted, true);
    await dialogOpen("#move-money-form");
    assert.deepEqual(await moveFields(), ["", "Dining (-$12.40 available)", "Movies ($40.00 available)"]);
  });

  test("cover overspending from a category or from To Assign moves exactly the shortfall", async () => {
    for (const source of ["Groceries", "To Assign"]) {
      await page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;`, TABLES);
      ids = await page(SEED);
      await show();
      await openCover("Dining");
      assert.equal(await app.script("return document.querySelector('.sk-modal-subtitle').textContent"), "Dining is $12.40 over");
      // [name, available, disabled, checked]: To Assign first, then in page order; Books' $10.00 cannot cover $12.40.
      assert.deepEqual(await coverSources(), [
        ["To Assign", "$540.00", false, true],
        ["Groceries", "$50.00", false, false],
        ["Books", "$10.00", true, false],
        ["Movies", "$40.00", false, false],
      ]);
      assert.equal(await app.text("#cover-overspending-form [type=submit]"), "Cover $12.40");
      if (source === "Groceries") await app.click(`#cover-overspending-form input[value="${ids.Groceries}"]`);
      await confirm("#cover-overspending-form [type=submit]");

      // Dining: −10 carried + 112.40 − 102.40 = 0.00.
      const after = await figures();
      assert.deepEqual(after.rows.Dining, ["$112.40", "$0.00", false], `covered from ${source}`);
      const dark = await app.script(`return getComputedStyle(document.querySelector('${row("Dining")} [data-budget-category-target="left"]')).color`);
      assert.equal(dark, "rgb(0, 0, 0)", "no longer red");
      if (source === "Groceries") {
        // Groceries 300 − 12.40 = 287.60, left 37.60; the month's total assigned stays.
        assert.deepEqual(after.rows.Groceries, ["$287.60", "$37.60", false]);
        assert.deepEqual(after.totals[0], ["$400.00", "$352.40", "$37.60"]);
        assert.deepEqual([after.tiles["To Assign"], after.tiles.Assigned], ["$540.00", "$460.00"]);
        assert.equal(await undoLabel(), "cover Dining's $12.40 from Groceries");
      } else {
        // Only Dining's plan rises: assigned 472.40, To Assign 540 − 12.40 = 527.60.
        assert.deepEqual(after.rows.Groceries, ["$300.00", "$50.00", false]);
        assert.deepEqual(after.totals[0], ["$412.40", "$352.40", "$50.00"]);
        assert.deepEqual([after.tiles["To Assign"], after.tiles.Assigned], ["$527.60", "$472.40"]);
        assert.equal(await undoLabel(), "cover Dining's $12.40 from To Assign");
      }
      assert.equal(await page("return (await dbExec('SELECT planned_amount FROM budget_categories WHERE id = ?', [args[0]]))[0].planned_amount", ids.Dining), 112.4);
    }
  });

  test("a category overspent by an in-place edit offers the cover at once; a source that cannot give the whole shortfall is not offered", async () => {
    await show();
    await app.click(`${row("Groceries")} [data-budget-category-target="planned"]`);
    await app.type(`${row("Groceries")} input`, "200" + Key.ENTER);
    // Groceries 200 − 250 = −50: red with its cover, before any drawing afresh.
    await app.waitFor(async () => (await rows()).Groceries?.[1] === "-$50.00", { message: "the live left amount" });
    assert.deepEqual((await rows()).Groceries, ["$200.00", "-$50.00", true]);
    await openCover("Groceries");
    // To Assign 1000 − (200 + 100 + 40 + 20) = 640; Movies' 40 and Books' 10 are short of 50.
    assert.deepEqual(await coverSources(), [
      ["To Assign", "$640.00", false, true],
      ["Books", "$10.00", true, false],
      ["Movies", "$40.00", true, false],
    ]);
    await app.script("document.getElementById('modal').replaceChildren()");

    // 900 more spent in Books: 20 − 910 = −890, more than anything holds.
    await page("await spend({ id: args[0] }, '2026-05-20', 900); return null;", ids.Books);
    await show();
    await openCover("Books");
    assert.deepEqual(await coverSources(), [
      ["To Assign", "$640.00", true, false],
      ["Movies", "$40.00", true, false],
    ]);
    assert.equal(await app.script("return document.querySelector('#cover-overspending-form [type=submit]').disabled"), true);
    assert.match(await app.text("[data-cover-none]"), /Nothing has \$890\.00 available/);
  });

  test("the narrow sheet leads to both dialogs; pictures of them at both window sizes", async () => {
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await show();
      if (width < 768) {
        await app.click(`${row("Groceries")} [data-budget-category-target="actions"]`);
        await dialogOpen("#budget-category-sheet-move");
        await app.click("#budget-category-sheet-move");
      } else {
        // The row under the pointer shows its ⇄ beside the planned amount.
        // The pointer on its name, away from the ⇄'s tooltip.
        await app.driver.actions().move({ origin: await app.find(`${row("Groceries")} [data-category-name]`) }).perform();
        await app.windowShot(`envelope-moves-row-${width}x${height}`);
        await openMove("Groceries");
      }
      await dialogOpen("#move-money-form");
      await app.type("#move-money-form [name=amount]", "400");
      await choose("to_id", "Movies");
      await app.click("#move-money-form [type=submit]");
      await app.waitFor(() => app.script("return document.getElementById('money-move-error').textContent !== ''"), { message: "the refusal" });
      await app.driver.actions().move({ x: 2, y: 2 }).perform();
      await app.windowShot(`envelope-moves-move-${width}x${height}`);

      await app.script("document.getElementById('modal').replaceChildren()");
      if (width < 768) {
        await app.click(`${row("Dining")} [data-budget-category-target="actions"]`);
        await dialogOpen("#budget-category-sheet-cover");
        await app.click("#budget-category-sheet-cover");
      } else {
        await openCover("Dining");
      }
      await dialogOpen("#cover-overspending-form");
      await app.driver.actions().move({ x: 2, y: 2 }).perform();
      await app.windowShot(`envelope-moves-cover-${width}x${height}`);
      await app.script("document.getElementById('modal').replaceChildren()");
    }
  });
});

describe("a sinking fund tied to a category", () => {
  let app;
  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);

  before(async () => {
    app = await App.start({ home: makeHome("envelope-moves-funds") });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());

  test("the fund counts what its category spent in every month since the tie; the form ties and unties it", async () => {
    const fundId = await page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table);
      const food = await group('Food', 0);
      const fun = await group('Fun', 1);
      const may = await budget('2026-05');
      const june = await budget('2026-06');
      const mayGroceries = await category(may.id, food.id, 'Groceries', 200);
      const juneGroceries = await category(june.id, food.id, 'Groceries', 200);
      await category(june.id, food.id, 'Dining', 50);
      // Counted: May 15 70, June 3 50, a June split part 15, a June refund −15 → 120.
      await spend(mayGroceries, '2026-05-05', 30);
      await spend(mayGroceries, '2026-05-15', 70);
      await spend(juneGroceries, '2026-06-03', 50);
      await spend(juneGroceries, '2026-06-20', -15, { name: 'Refund' });
      const split = await tx({ date: '2026-06-09', amount: 40, budget_category_id: null });
      await m.TransactionSplit.create({ transaction_id: split.id, budget_category_id: juneGroceries.id, amount: 15 });
      // Not counted: before the tie (30 above), deleted, income, another group's Groceries.
      await spend(juneGroceries, '2026-06-04', 500, { deleted_at: '2026-06-05' });
      await spend(juneGroceries, '2026-06-04', 800, { is_income: 1 });
      await spend(await category(june.id, fun.id, 'Groceries', 10), '2026-06-04', 999);
      // The dashboard shows the funds beside the current month's budget.
      await budget(new Date().getFullYear() + '-' + String(new Date().getMonth() + 1).padStart(2, '0'));
      const fund = await m.SinkingFund.create({ name: 'Pantry', goal_amount: 1000, current_amount: 200, user_id: 1,
        tied_group_name: 'Food', tied_category_name: 'Groceries', tied_on: '2026-05-10' });
      return fund.id;`, TABLES);

    const card = () => app.script(`const card = document.querySelector('#sinking_fund_' + arguments[0]);
      return [card.querySelector('[data-fund-current]').textContent, card.querySelector('[data-fund-pct]').textContent,
        card.querySelector('[data-fund-tie]')?.textContent ?? null];`, fundId);
    await app.visit("/sinking_funds", "[data-fund-current]");
    // 200 by hand + 120 from spending = 320 of 1,000: 32%.
    assert.deepEqual(await card(), ["$320.00", "32% funded", "Tied to Groceries · $120.00 from spending"]);
    await app.windowShot("envelope-moves-tied-fund");

    await app.visit("/", "#main-content h1");
    await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-dashboard-fund]'))"), { message: "the dashboard's funds" });
    assert.equal(await app.script("return document.querySelector('[data-dashboard-fund]').textContent"), "Pantry$320.00 / $1,000.00");

    // The edit form shows the tie; saving it unchanged keeps its day.
    await app.visit(`/sinking_funds/${fundId}/edit`, "#edit-fund-form");
    const tieOptions = await app.script("return [...document.querySelectorAll('[name=tie] option')].map((o) => [o.textContent, o.selected])");
    assert.deepEqual(tieOptions, [["Not tied", false], ["Dining (Food)", false], ["Groceries (Food)", true], ["Groceries (Fun)", false]]);
    const stored = () => page("const [f] = await dbExec('SELECT current_amount, tied_group_name, tied_category_name, tied_on FROM sinking_funds WHERE id = ?', [args[0]]); return f;", fundId);
    await app.click("#edit-fund-form [type=submit]");
    await app.waitFor(async () => (await app.path()) === "/sinking_funds", { message: "the list" });
    assert.deepEqual(await stored(), { current_amount: 200, tied_group_name: "Food", tied_category_name: "Groceries", tied_on: "2026-05-10" });

    // Tied to another category, it counts from today: none of the old spending.
    await app.visit(`/sinking_funds/${fundId}/edit`, "#edit-fund-form");
    await app.click('[name=tie] option[value="[\\"Fun\\",\\"Groceries\\"]"]');
    await app.click("#edit-fund-form [type=submit]");
    await app.waitFor(async () => (await app.path()) === "/sinking_funds", { message: "the list" });
    const today = await app.script("const d = new Date(); return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-')");
    assert.deepEqual(await stored(), { current_amount: 200, tied_group_name: "Fun", tied_category_name: "Groceries", tied_on: today });
    await app.visit("/sinking_funds", "[data-fund-current]");
    assert.deepEqual(await card(), ["$200.00", "20% funded", "Tied to Groceries · $0.00 from spending"]);

    // Untied, the card shows the hand deposits only.
    await app.visit(`/sinking_funds/${fundId}/edit`, "#edit-fund-form");
    await app.click('[name=tie] option[value=""]');
    await app.click("#edit-fund-form [type=submit]");
    await app.waitFor(async () => (await app.path()) === "/sinking_funds", { message: "the list" });
    assert.deepEqual(await stored(), { current_amount: 200, tied_group_name: null, tied_category_name: null, tied_on: null });
    await app.visit("/sinking_funds", "[data-fund-current]");
    assert.deepEqual(await card(), ["$200.00", "20% funded", null]);
  });
});
