import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

// Every page body gets the models as m, dbRun, the current month key as month,
// and small fixture makers.
const PRELUDE = `
  const month = (await import('/slabkit/slabkit.js')).currentMonth();
  const group = (name, position = 0) => m.CategoryGroup.create({ name, position });
  const budget = (key = month) => m.Budget.create({ month: key + '-01', user_id: 1, total_income: 0 });
  const category = (budgetId, groupId, name, planned, extra = {}) =>
    m.BudgetCategory.create({ budget_id: budgetId, category_group_id: groupId, name, planned_amount: planned, ...extra });
  const tx = (attrs) => m.Transaction.create({ account_id: 1, name: 'Purchase', date: month + '-02', is_income: 0, untracked: 0, pending: 0, ...attrs });
  const item = (attrs) => m.PlaidItem.create({ user_id: 1, ...attrs });`;

const TABLES = ["transaction_splits", "transactions", "budget_categories", "budgets", "category_groups", "accounts",
  "plaid_items", "sinking_funds"];
const RED = "rgb(220, 38, 38)";

describe("the dashboard", () => {
  let app;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const show = () => app.visit("/", "#main-content h1");
  const mainText = () => app.script("return document.getElementById('main-content').innerText");
  // A card's rows as lines of text, by its title.
  const cardRows = (title) =>
    app.script(`const card = [...document.querySelectorAll('#main-content .sk-card')]
        .find((c) => c.querySelector('.sk-card-title')?.textContent === arguments[0]);
      return card && [...card.querySelectorAll('.sk-divided > *')].map((row) => row.innerText.split('\\n').filter(Boolean));`, title);
  const tiles = () =>
    app.script(`return [...document.querySelectorAll('#main-content .sk-stat')].map((tile) => [
      tile.querySelector('.sk-stat-label').textContent, tile.querySelector('.sk-stat-value').textContent,
      getComputedStyle(tile.querySelector('.sk-stat-value')).color === '${RED}']);`);

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(() => page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;`, TABLES));

  test("an empty store shows the month heading and the no-budget card, and creates nothing", async () => {
    const month = await page("return month;");
    await show();
    const shown = await app.script(`const main = document.getElementById('main-content');
      return { heading: main.querySelector('h1').textContent, cards: main.querySelectorAll('.sk-card, .sk-stat, .sk-banner').length,
        link: [...main.querySelectorAll('[data-navigate]')].map((a) => [a.textContent, a.getAttribute('data-navigate')]) };`);
    const [year, number] = month.split("-");
    const label = new Date(Number(year), Number(number) - 1, 1).toLocaleString("en-US", { month: "long", year: "numeric" });
    assert.deepEqual(shown, { heading: label, cards: 1, link: [["Create Budget", `/budgets/${month}`]] });
    assert.match(await mainText(), /No budget set up for this month yet\./);
    assert.equal(await page("return (await m.Budget.all()).length;"), 0);

    await app.click('#main-content [data-navigate^="/budgets/"]');
    await app.waitFor(async () => (await app.path()) === `/budgets/${month}`, { message: "budget page" });
  });

  test("a budget without categories: tiles from income alone, the set-up link, no over-budget box", async () => {
    await page(`const b = await budget(); await m.Budget.update(b.id, { total_income: 50 });
      await tx({ amount: -1200, is_income: 1, merchant_name: 'Payroll' });`);
    await show();
    assert.deepEqual(await tiles(), [
      ["Income ↗", "$1,250.00", false],
      ["Spent", "$0.00", false],
      ["Remaining", "$1,250.00", false],
      ["To Assign", "$1,250.00", false],
    ]);
    const month = await page("return month;");
    const empty = await app.script(`const link = [...document.querySelectorAll('#main-content a')].find((a) => a.textContent === 'Set up your budget →');
      return [link?.parentElement.textContent, link?.getAttribute('data-navigate'), Boolean(document.querySelector('#main-content .sk-alert'))];`);
    assert.deepEqual(empty, ["No categories yet. Set up your budget →", `/budgets/${month}`, false]);

    await app.click("#income-modal-btn");
    await app.waitFor(() => app.script("return document.querySelector('#modal .sk-modal-subtitle')?.textContent"));
    assert.equal(await app.text("#modal .sk-modal-subtitle"), "1 transaction · $1,200.00 total");
  });

  test("a category is over budget from one cent over; the figures and the alert box follow", async () => {
    // [name, emoji, planned, spent, figures text, over]
    const cases = [
      ["At limit", "", 100, 100, "$100.00 / $100.00", false],
      ["Over", "🍕", 100, 100.01, "$100.01 / $100.00", true],
      ["Unplanned", "", 0, 12.5, "$12.50 / $0.00", true],
      ["Quiet", "", 40, 0, "$0.00 / $40.00", false],
    ];
    await page(`const b = await budget(); const g = await group('Everyday');
      await tx({ amount: -300, is_income: 1 });
      for (const [name, emoji, planned, spent] of args[0]) {
        const c = await category(b.id, g.id, name, planned, emoji ? { emoji } : {});
        if (spent) await tx({ amount: spent, budget_category_id: c.id });
      }`, cases);
    await show();

    const rows = await app.script(`return [...document.querySelectorAll('[data-dashboard-category]')].map((row) => {
      const [name, figures] = row.firstElementChild.children;
      const bar = row.querySelector('[role="progressbar"]');
      return [name.textContent, figures.textContent, getComputedStyle(figures).color === '${RED}',
        bar.getAttribute('aria-valuenow'), getComputedStyle(bar.firstElementChild).backgroundColor === '${RED}'];
    });`);
    // forBudget orders by name.
    const expected = [...cases].sort((a, b) => (a[0] < b[0] ? -1 : 1)).map(([name, emoji, planned, spent, text, over]) => [
      (emoji ? `${emoji} ` : "") + name, text, over,
      String(planned > 0 ? Math.min(100, Number(((spent / planned) * 100).toFixed(1))) : 0), over,
    ]);
    assert.deepEqual(rows, expected);
    assert.deepEqual(await app.script(`const box = document.querySelector('#main-content .sk-alert--red');
      return [box.querySelector('.font-bold').textContent, [...box.querySelectorAll('.sk-badge')].map((tag) => tag.textContent)];`),
    ["⚠ Over budget:", ["🍕 Over", "Unplanned"]]);
    // Spent 212.51 of income 300, planned 240.
    assert.deepEqual((await tiles()).slice(1), [
      ["Spent", "$212.51", false],
      ["Remaining", "$87.49", false],
      ["To Assign", "$60.00", false],
    ]);
  });

  test("remaining below zero is red; to assign at zero is yellow with a check", async () => {
    await page(`const b = await budget(); const g = await group('Bills');
      await tx({ amount: -0.3, is_income: 1 });
      const c = await category(b.id, g.id, 'Rent', 0.1);
      await category(b.id, g.id, 'Power', 0.2);
      await tx({ amount: 5, budget_category_id: c.id });`);
    await show();
    const [, , remaining, toAssign] = await tiles();
    assert.deepEqual(remaining, ["Remaining", "-$4.70", true]);
    assert.deepEqual(toAssign.slice(0, 2), ["To Assign", "$0.00 ✓"]);
    assert.equal(await app.script("return getComputedStyle(document.querySelectorAll('#main-content .sk-stat')[3]).backgroundColor"),
      "rgb(250, 204, 21)");
  });

  test("recent transactions: the eight newest, each named by its split or its category, with that category's month when another", async () => {
    await page(`const b = await budget(); const g = await group('Living');
      const food = await category(b.id, g.id, 'Food', 200);
      const old = await category((await budget('2001-01')).id, g.id, 'Old food', 200);
      await tx({ date: '2001-01-05', name: 'Oldest', amount: 1 });
      await tx({ date: month + '-03', name: 'Cafe', merchant_name: 'Blue Cafe', amount: 4.5, budget_category_id: food.id });
      await tx({ date: month + '-03', name: 'Other month category', amount: 10, budget_category_id: old.id });
      const split = await tx({ date: month + '-04', name: 'Split shop', amount: 30 });
      await m.TransactionSplit.create({ transaction_id: split.id, budget_category_id: food.id, amount: 30 });
      await tx({ date: month + '-04', name: 'Refund', amount: -12 });
      await tx({ date: month + '-04', name: 'Zero', amount: 0 });
      await tx({ date: month + '-05', name: 'Deleted', amount: 1, deleted_at: '2001-01-01T00:00:00.000Z' });
      for (const day of ['06', '07', '08']) await tx({ date: month + '-' + day, name: 'Day ' + day, amount: 1 });`);
    await show();
    const month = await page("return month;");
    const [year, number] = month.split("-");
    const short = new Date(Number(year), Number(number) - 1, 1).toLocaleString("en-US", { month: "short" });
    const day = (d) => `${short} ${d}, ${year}`;
    assert.deepEqual(await cardRows("Recent Transactions"), [
      ["Day 08", `${day(8)} · Unassigned`, "-$1.00"],
      ["Day 07", `${day(7)} · Unassigned`, "-$1.00"],
      ["Day 06", `${day(6)} · Unassigned`, "-$1.00"],
      ["Zero", `${day(4)} · Unassigned`, "+$0.00"],
      ["Refund", `${day(4)} · Unassigned`, "+$12.00"],
      ["Split shop", `${day(4)} · Split · 1 category`, "-$30.00"],
      ["Other month category", `${day(3)} · Old food · January 2001`, "-$10.00"],
      ["Blue Cafe", `${day(3)} · Food`, "-$4.50"],
    ]);
    const colors = await app.script(`const card = document.querySelectorAll('#main-content .sk-card')[1];
      return [...card.querySelectorAll('.sk-row-right span')].map((s) => getComputedStyle(s).color);`);
    assert.deepEqual([colors[3], colors[4], colors[5]], ["rgb(21, 128, 61)", "rgb(21, 128, 61)", RED]);
  });

  test("accounts with their balances; the first four funds by name with their bars", async () => {
    await page(`await budget();
      const bank = await item({ institution_name: 'First <Bank>' });
      const acct = (name, current_balance) => m.Account.create({ plaid_item_id: bank.id, plaid_account_id: name, name, current_balance });
      await acct('Savings', 2500.5);
      await acct('Checking', null);
      const fund = (name, goal_amount, current_amount, emoji) => m.SinkingFund.create({ user_id: 1, name, goal_amount, current_amount, emoji });
      await fund('Vacation', 400, 100, '🏖');
      await fund('Car', 1000, 1500, null);
      await fund('Zoo', 10, 1, null);
      await fund('Gifts', 0, 20, null);
      await fund('Boat', 300, 0, null);`);
    await show();
    assert.deepEqual(await cardRows("Accounts"), [
      ["Checking", "First <Bank>", "$0.00"],
      ["Savings", "First <Bank>", "$2,500.50"],
    ]);
    const funds = await app.script(`return [...document.querySelectorAll('[data-dashboard-fund]')].map((row) =>
      [...row.innerText.split('\\n').filter(Boolean), row.querySelector('[role="progressbar"]').getAttribute('aria-valuenow')]);`);
    assert.deepEqual(funds, [
      ["Boat", "$0.00 / $300.00", "0"],
      ["Car", "$1,500.00 / $1,000.00", "100"],
      ["Gifts", "$20.00 / $0.00", "0"],
      ["🏖 Vacation", "$100.00 / $400.00", "25"],
    ]);
    assert.equal(await app.script(`return [...document.querySelectorAll('#main-content .sk-card-header a')]
      .map((a) => a.getAttribute('data-navigate')).join(' ')`), `/budgets/${await page("return month;")} /transactions /sinking_funds`);
  });

  test("the bank banner, Sync Banks and the to-assign link follow connections and the unassigned queue", async () => {
    // [case, items, unassigned expenses, banner, sync items, to-assign link text]
    const cases = [
      ["no connection", [], 0, true, null, null],
      ["cash only", [{ institution_name: "Cash", institution_id: "cash" }], 2, false, null, "2 to assign →"],
      ["a bank through the backend", [
        { institution_name: "Zed Bank", proxy_external_id: 'ext-"2"', cursor: "c<1>" },
        { institution_name: "Cash", institution_id: "cash" },
        { institution_name: "Acme Bank", proxy_external_id: "ext-1", cursor: null },
      ], 1, false, [{ proxy_external_id: "ext-1", cursor: null }, { proxy_external_id: 'ext-"2"', cursor: "c<1>" }], "1 to assign →"],
    ];
    for (const [name, items, unassigned, banner, sync, toAssign] of cases) {
      await page(`for (const table of args[2]) await dbRun('DELETE FROM ' + table);
        await budget();
        for (const attrs of args[0]) await item(attrs);
        for (let i = 0; i < args[1]; i++) await tx({ amount: 3 });
        await tx({ amount: -3, is_income: 1 });`, items, unassigned, TABLES);
      await show();
      const shown = await app.script(`const main = document.getElementById('main-content');
        const block = main.querySelector('[data-controller="plaid-sync"]');
        const link = main.querySelector('.sk-page-header a[data-navigate="/transactions/unassigned"]');
        const bannerEl = main.querySelector('.sk-banner');
        return {
          banner: bannerEl && [bannerEl.innerText.split('\\n').filter(Boolean), bannerEl.querySelector('a').getAttribute('data-navigate')],
          sync: block && { items: JSON.parse(block.getAttribute('data-plaid-sync-items-value')),
            store: block.getAttribute('data-plaid-sync-store-sync-url-value'), accounts: block.getAttribute('data-plaid-sync-accounts-url-value'),
            button: block.querySelector('button[data-action="click->plaid-sync#sync"]').textContent },
          toAssign: link && link.textContent,
        };`);
      assert.deepEqual(shown, {
        banner: banner
          ? [["Connect your bank to auto-import transactions", "Uses the Tallyfern bank connection — supports 10,000+ US banks.", "Connect a Bank"], "/accounts"]
          : null,
        sync: sync && { items: sync, store: "/banks/store_sync", accounts: "/accounts", button: "Sync Banks" },
        toAssign,
      }, name);
    }
  });
});
