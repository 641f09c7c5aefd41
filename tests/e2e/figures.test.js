import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { clearStore, go, inPage, startApp } from "./transactions_helpers.js";

// One month of a household, every figure worked out by hand below, read back
// from every page that shows it. All rows are dated today, in the current
// month M; P is the month before.
//
//   Groceries (planned 400): Grocer 120, Grocer refund -20, Costco part 90  = 190
//   Rent      (planned 1200): Landlord 1200, Costco part 20                 = 1220 (20 over)
//   Dining    (planned 150): Costco part 40, Coffee 12.50 (cash)            = 52.50
//   P's Groceries: Corner shop 30, dated in M but in last month's category
//   Unassigned: Hardware store 45 out; Venmo 75 in (no category, no income
//     mark: neither spending nor income)
//   Not spending: Transfer to savings 500, Payroll -3000 and Birthday cash
//     -100 (income)
//
//   income 3100, assigned 1750, to assign 1350
//   spent 190 + 1220 + 52.50 + 45 unassigned = 1507.50, remaining 1592.50
//   waiting for a decision: Hardware store and Venmo (the split row is decided)
//   accounts: Checking 2500, Card owes 300, Cash -12.50 + 100 = 87.50
//   net worth 2500 + 87.50 - 300 = 2287.50
const SEED = `
  const today = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  const date = today.getFullYear() + '-' + pad(today.getMonth() + 1) + '-' + pad(today.getDate());
  const M = date.slice(0, 7);
  const before = new Date(today.getFullYear(), today.getMonth() - 1, 1);
  const P = before.getFullYear() + '-' + pad(before.getMonth() + 1);

  const living = await m.CategoryGroup.create({ name: 'Living', position: 0 });
  const fun = await m.CategoryGroup.create({ name: 'Fun', position: 1 });
  const budget = await m.Budget.findOrCreateForMonth(M, 1);
  const last = await m.Budget.findOrCreateForMonth(P, 1);
  const category = async (budgetId, group, name, planned_amount) =>
    (await m.BudgetCategory.create({ budget_id: budgetId, category_group_id: group.id, name, planned_amount })).id;
  const groceries = await category(budget.id, living, 'Groceries', 400);
  const rent = await category(budget.id, living, 'Rent', 1200);
  const dining = await category(budget.id, fun, 'Dining', 150);
  const lastGroceries = await category(last.id, living, 'Groceries', 400);

  const bank = await m.PlaidItem.create({ user_id: 1, institution_name: 'Fernbank' });
  const account = async (name, account_type, current_balance) =>
    (await m.Account.create({ plaid_item_id: bank.id, plaid_account_id: name, name, account_type, current_balance })).id;
  const checking = await account('Checking', 'depository', 2500);
  const card = await account('Card', 'credit', 300);
  const cash = (await m.Account.findOrCreateCash()).id;

  const tx = async (name, amount, attrs = {}) =>
    (await m.Transaction.create({ account_id: checking, name, amount, date, is_income: 0, untracked: 0, pending: 0, ...attrs })).id;
  await tx('Grocer', 120, { budget_category_id: groceries });
  await tx('Grocer', -20, { budget_category_id: groceries });
  await tx('Landlord', 1200, { budget_category_id: rent });
  await tx('Venmo', -75);
  await tx('Transfer to savings', 500, { untracked: 1 });
  await tx('Payroll', -3000, { is_income: 1 });
  const corner = await tx('Corner shop', 30, { budget_category_id: lastGroceries });
  await tx('Hardware store', 45);
  const costco = await tx('Costco', 150, { account_id: card });
  for (const [budget_category_id, amount] of [[groceries, 90], [dining, 40], [rent, 20]]) {
    await m.TransactionSplit.create({ transaction_id: costco, budget_category_id, amount });
  }
  await tx('Coffee', 12.5, { account_id: cash, budget_category_id: dining });
  await tx('Birthday cash', -100, { account_id: cash, is_income: 1 });
  return { M, P, groceries, costco, corner };`;

describe("one month's figures, the same on every page", () => {
  let app;
  let seeded;

  const text = (css) => app.script("return document.querySelector(arguments[0])?.innerText.replace(/\\s+/g, ' ').trim() ?? null", css);

  before(async () => {
    app = await startApp();
    await clearStore(app);
    seeded = await inPage(app, SEED);
  });
  after(() => app?.quit());

  test("the budget page: each category's spent and left, the tiles, and a drawer that adds up to its row", async () => {
    await go(app, `/budgets/${seeded.M}`, "#budget-groups");
    const rows = await app.script(`return [...document.querySelectorAll('[id^="budget_category_"]')].map((row) =>
      [row.querySelector('[data-category-name]').textContent, ...[...row.firstElementChild.children].slice(1, 4).map((cell) => cell.innerText.trim())]);`);
    assert.deepEqual(rows, [
      ["Groceries", "$400.00", "$190.00", "$210.00"],
      ["Rent", "$1,200.00", "$1,220.00", "-$20.00"],
      ["Dining", "$150.00", "$52.50", "$97.50"],
    ]);
    const tiles = await app.script(`return [...document.querySelectorAll('#main-content .sk-stat')].map((tile) =>
      [tile.querySelector('.sk-stat-label').textContent, tile.querySelector('.sk-stat-value').textContent]);`);
    assert.deepEqual(tiles, [["Income ↗", "$3,100.00"], ["To Assign", "$1,350.00"], ["Assigned", "$1,750.00"]]);

    await app.click(`#budget_category_${seeded.groceries} [data-budget-category-target="toggle"]`);
    await app.waitFor(() => text(`#budget_category_${seeded.groceries} [data-budget-category-target="drawer"]`));
    assert.match(await text(`#budget_category_${seeded.groceries} [data-budget-category-target="drawer"]`), /3 transactions \$190\.00 spent/);
    await app.resize(1200, 800);
    await app.windowShot("figures-budget-1200");
    await app.resize(700, 500);
    await app.windowShot("figures-budget-700");
    await app.resize(1200, 800);
  });

  test("the category page lists what counts there, a split row by its part, adding up to its spent figure", async () => {
    await go(app, `/budget_categories/${seeded.groceries}`, "#tx-count");
    const rows = await app.script(`return [...document.querySelectorAll('#transactions-list .tx-row')].map((row) =>
      [row.querySelector('.truncate').textContent, row.querySelector('.tx-amount').textContent, row.querySelector('.tx-amount').nextElementSibling?.textContent ?? null]);`);
    assert.deepEqual(
      rows.sort(([a, x], [b, y]) => (a + x < b + y ? -1 : 1)),
      [
        ["Costco", "-$90.00", "Split · part of $150.00"],
        ["Grocer", "+$20.00", null],
        ["Grocer", "-$120.00", null],
      ],
    );
    assert.match(await text("#main-content .sk-card"), /\$190\.00 spent/);
  });

  test("the dashboard: spending with the unassigned part, what waits for a decision, accounts as held or owed", async () => {
    await go(app, "/", "#income-modal-btn");
    const tiles = await app.script(`return [...document.querySelectorAll('#main-content .sk-stat')].map((tile) =>
      [tile.querySelector('.sk-stat-label').textContent, tile.querySelector('.sk-stat-value').textContent]);`);
    assert.deepEqual(tiles, [["Income ↗", "$3,100.00"], ["Spent", "$1,507.50"], ["Remaining", "$1,592.50"], ["To Assign", "$1,350.00"]]);
    assert.equal(await text('[data-figure="unassigned-spent"]'), "incl. $45.00 unassigned");
    const categories = await app.script(`return [...document.querySelectorAll('[data-dashboard-category]')].map((row) =>
      row.firstElementChild.innerText.replace(/\\s+/g, ' ').trim());`);
    assert.deepEqual(categories, ["Groceries $190.00 / $400.00", "Rent $1,220.00 / $1,200.00", "Dining $52.50 / $150.00"]);
    assert.equal(await app.script("return [...document.querySelectorAll('#main-content a')].find((a) => a.textContent.endsWith('to assign →'))?.textContent"), "2 to assign →");
    const accounts = await app.script(`const card = [...document.querySelectorAll('#main-content .sk-card')].find((c) => c.textContent.startsWith('Accounts'));
      return [...card.querySelectorAll('.account-balance')].map((b) => b.textContent);`);
    // Institution order (Cash, Fernbank), then account name.
    assert.deepEqual(accounts, ["$87.50", "$300.00 owed", "$2,500.00"]);
    const recent = await app.script(`const card = [...document.querySelectorAll('#main-content .sk-card')].find((c) => c.textContent.startsWith('Recent'));
      return Object.fromEntries([...card.querySelectorAll('.sk-row')].map((row) => [row.querySelector('.font-semibold').textContent, row.querySelector('.text-xs').textContent.split(' · ').slice(1).join(' · ')]));`);
    assert.equal(recent.Costco, "Split · 3 categories");
    assert.match(recent["Corner shop"], /^Groceries · \w+ \d{4}$/);
  });

  test("the reports: the same categories, the unassigned money out, money in kept apart, net merchants and net worth", async () => {
    await go(app, `/reports?month=${seeded.M}`, "#report-month-picker");
    await app.waitFor(() => app.script("return Boolean(window.Chart?.getChart(document.getElementById('trend-chart')))"));
    const charts = await app.script(`const read = (id) => { const c = Chart.getChart(document.getElementById(id)); return [c.data.labels, c.data.datasets[0].data]; };
      return [read('spending-chart'), read('trend-chart')[1].slice(-2)];`);
    assert.deepEqual(charts, [[["Rent", "Groceries", "Dining", "Unassigned"], [1220, 190, 52.5, 45]], [30, 1507.5]]);
    assert.equal(await text('[data-figure="uncategorized-money-in"]'), "+$75.00");
    const merchants = await app.script(`return [...document.querySelectorAll('[data-merchant]')].map((row) =>
      [row.querySelector('[data-merchant-name]').textContent, row.querySelector('.tabular-nums').textContent]);`);
    assert.deepEqual(merchants, [
      ["Landlord", "$1,200.00"],
      ["Costco", "$150.00"],
      ["Grocer", "$100.00"],
      ["Hardware store", "$45.00"],
      ["Corner shop", "$30.00"],
      ["Coffee", "$12.50"],
    ]);
    const worth = await app.script(`return ['assets', 'liabilities', 'net-worth'].map((name) => document.querySelector('[data-figure="' + name + '"]').textContent);`);
    assert.deepEqual(worth, ["$2,587.50", "$300.00", "$2,287.50"]);
    await app.windowShot("figures-reports-1200");
    await app.resize(700, 500);
    await app.windowShot("figures-reports-700");
    await app.resize(1200, 800);
  });

  test("the list: the split row names its parts, another month's category is named with its month, two rows wait", async () => {
    await go(app, "/transactions");
    const labels = await app.script(`return Object.fromEntries([...document.querySelectorAll('.tx-row')].map((row) =>
      [row.dataset.transactionId, row.querySelector('[data-category-choice]')?.textContent ?? null]));`);
    assert.equal(labels[seeded.costco], "Split · 3 categories");
    assert.match(labels[seeded.corner], /^Groceries · \w+ \d{4}$/);
    assert.equal(await text("#main-content .sk-badge, #main-content a[href='/transactions/unassigned']"), "2 unassigned");
    await app.windowShot("figures-list-1200");
    await app.resize(700, 500);
    await app.script("document.querySelector('.tx-row[data-transaction-id=\"' + arguments[0] + '\"]').scrollIntoView()", seeded.costco);
    await app.windowShot("figures-list-700");
    await app.resize(1200, 800);
    await go(app, "/transactions/unassigned");
    const waiting = await app.script("return [...document.querySelectorAll('.tx-row .truncate')].map((t) => t.textContent).sort()");
    assert.deepEqual(waiting, ["Hardware store", "Venmo"]);
  });

  test("choosing one category for a split row asks first, then the category alone carries the whole amount", async () => {
    await go(app, "/transactions");
    const pick = () =>
      app.script(`const row = document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]');
        row.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
        const select = row.querySelector('select[data-category-select]');
        select.value = String(arguments[1]);
        select.dispatchEvent(new Event('change', { bubbles: true }));`, seeded.costco, seeded.groceries);
    const state = () =>
      inPage(app, `return [(await m.TransactionSplit.forTransaction(args[0])).length, (await m.Transaction.find(args[0])).budget_category_id,
        await m.BudgetCategory.spentAmount(args[1])];`, seeded.costco, seeded.groceries);

    await pick();
    assert.equal((await app.dialog()).message, "Replace the 3 split parts with Groceries?");
    await app.answerDialog("cancel");
    await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "the question closed" });
    assert.deepEqual(await state(), [3, null, 190]);

    await app.visit("/transactions", "#tx-count");
    await pick();
    await app.dialog();
    await app.answerDialog("ok");
    await app.waitFor(async () => (await state())[0] === 0, { message: "splits replaced" });
    assert.deepEqual(await state(), [0, seeded.groceries, 250]);
  });
});
