import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

// Every page body gets the models as m, dbRun, `daysAgo` (UTC date text) and
// small fixture makers.
const PRELUDE = `
  const daysAgo = (n) => new Date(Date.now() - n * 86400000).toISOString().slice(0, 10);
  const tx = (attrs) => m.Transaction.create({ account_id: 1, name: 'Purchase', is_income: 0, untracked: 0, pending: 0, ...attrs });`;

const TABLES = ["transaction_splits", "transactions", "budget_categories", "budgets", "category_groups", "accounts", "plaid_items"];

describe("the reports page", () => {
  let app;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  const show = (query = "") => app.visit(`/reports${query}`, "#report-month-picker");
  // What the charts were given, read back from their Chart.js instances.
  const charts = () =>
    app.script(`const read = (id) => {
        const chart = window.Chart?.getChart(document.getElementById(id));
        return chart ? { labels: [...chart.data.labels], values: [...chart.data.datasets[0].data] } : null;
      };
      return { spending: read('spending-chart'), trend: read('trend-chart') };`);
  // The screen-reader tables beside the charts, [label, amount] per row; they
  // follow the page, so this waits for them.
  const figureTables = (month) =>
    app.waitFor(
      () =>
        app.script(`const rows = (name) => {
            const table = document.querySelector('[data-chart-figures="' + name + '"] table');
            return table && [...table.tBodies[0].rows].map((row) => [row.cells[0].textContent, row.cells[1].textContent]);
          };
          const tables = { spending: rows('spending'), trend: rows('trend') };
          return tables.trend ? tables : null;`),
      { message: `figure tables of ${month}` },
    );
  const usd = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD" });
  const mainText = () => app.script("return document.getElementById('main-content').innerText");

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(() => page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;`, TABLES));

  test("a month's spending is what its categories count, refunds taking back, plus money out with no category yet", async () => {
    await page(`
      const g = await m.CategoryGroup.create({ name: 'Living', position: 0 });
      const budget = async (month) => (await m.Budget.create({ month: month + '-01', user_id: 1, total_income: 0 })).id;
      const category = async (budgetId, name) => (await m.BudgetCategory.create({ budget_id: budgetId, category_group_id: g.id, name })).id;
      const nov = await budget('2024-11');
      const dec = await budget('2024-12');
      const novFood = await category(nov, 'Food');
      const food = await category(dec, 'Food');
      const rent = await category(dec, 'Rent');
      const gone = await category(dec, 'Gone');
      await m.BudgetCategory.destroy(gone);

      await tx({ date: '2024-12-01', amount: 10, budget_category_id: food });
      await tx({ date: '2024-12-15', amount: 5, budget_category_id: novFood });
      await tx({ date: '2024-12-20', amount: -20, name: 'Refund', budget_category_id: food });
      await tx({ date: '2024-12-31', amount: 100, pending: 1, budget_category_id: rent });
      await tx({ date: '2024-12-13', amount: 7 });
      await tx({ date: '2024-12-14', amount: 8, budget_category_id: gone });
      const split = await tx({ date: '2024-12-16', amount: 40 });
      await m.TransactionSplit.create({ transaction_id: split.id, budget_category_id: rent, amount: 40 });
      await tx({ date: '2024-12-10', amount: -500, is_income: 1 });
      await tx({ date: '2024-12-11', amount: 300, untracked: 1 });
      await tx({ date: '2024-12-12', amount: 700, budget_category_id: rent, deleted_at: '2024-12-12T00:00:00.000Z' });
      await tx({ date: '2025-01-01', amount: 1000, budget_category_id: food });
      await tx({ date: '2024-07-03', amount: 70, budget_category_id: food });
      await tx({ date: '2024-06-30', amount: 60 });
      await tx({ date: '2024-12-05', amount: -30, name: 'Unmarked deposit' });`);

    // A category counts in its own month whatever the rows' dates, as on the
    // budget page: December's Food is 10 - 20 + 1000 + 70 = 1060, Rent 100 + the
    // split part 40; the unassigned 7 counts by its date; the deleted row, the
    // income, the transfer, the unmarked deposit and the row of a deleted
    // category count nowhere. November's Food holds the 5.
    // [month, bars as [label, value] (null: the no-spending text), trend labels, trend values]
    const cases = [
      ["2024-12", [["Food", 1060], ["Rent", 140], ["Unassigned", 7]],
        ["July 2024", "August 2024", "September 2024", "October 2024", "November 2024", "December 2024"], [0, 0, 0, 0, 5, 1207]],
      ["2025-01", null,
        ["August 2024", "September 2024", "October 2024", "November 2024", "December 2024", "January 2025"], [0, 0, 0, 5, 1207, 0]],
      ["2024-09", null,
        ["April 2024", "May 2024", "June 2024", "July 2024", "August 2024", "September 2024"], [0, 0, 60, 0, 0, 0]],
    ];
    for (const [month, bars, labels, values] of cases) {
      await show(`?month=${month}`);
      await app.waitFor(async () => (await charts()).trend, { message: `trend chart of ${month}` });
      const shown = await charts();
      assert.deepEqual(shown.spending, bars && { labels: bars.map((b) => b[0]), values: bars.map((b) => b[1]) }, month);
      assert.deepEqual(shown.trend, { labels, values }, month);
      const tables = await figureTables(month);
      assert.deepEqual(tables.spending, bars && bars.map(([label, value]) => [label, usd.format(value)]), month);
      assert.deepEqual(tables.trend, labels.map((label, i) => [label, usd.format(values[i])]), month);
      assert.equal(await app.script("return document.getElementById('report-month-picker').value"), month);
    }
    assert.match(await mainText(), /No spending data for September 2024\./);
    await show("?month=2024-12");
    assert.equal(await app.text('[data-figure="uncategorized-money-in"]'), "+$30.00");
  });

  test("top merchants of the last 30 days: the eight largest, ties in first-seen order, name and Unknown fallbacks", async () => {
    await page(`
      const spend = (days, amount, merchant_name, name = 'Card purchase') => tx({ date: daysAgo(days), amount, merchant_name, name });
      await spend(1, 20, 'Alpha');
      await spend(2, 50, 'Beta');
      await spend(2, 90, 'Gamma');
      await spend(3, 30, 'Alpha');
      await spend(4, 40, null, 'CHECK 123');
      await spend(5, 35, null, null);
      await spend(6, 30, 'Delta');
      await spend(7, 20, 'Eps');
      await spend(30, 10, 'Zeta');
      await spend(8, 5, 'Eta');
      await spend(31, 1000, 'Too old');
      await tx({ date: daysAgo(1), amount: -900, merchant_name: 'Employer', is_income: 1 });`);
    await show();
    const rows = await app.script(`return [...document.querySelectorAll('[data-merchant]')].map((row) =>
      [...row.innerText.split('\\n').filter(Boolean), row.querySelector('[role="progressbar"]').getAttribute('aria-valuenow')]);`);
    assert.deepEqual(rows, [
      ["1", "Gamma", "$90.00", "100"],
      ["2", "Alpha", "$50.00", "55.6"],
      ["3", "Beta", "$50.00", "55.6"],
      ["4", "CHECK 123", "$40.00", "44.4"],
      ["5", "Unknown", "$35.00", "38.9"],
      ["6", "Delta", "$30.00", "33.3"],
      ["7", "Eps", "$20.00", "22.2"],
      ["8", "Zeta", "$10.00", "11.1"],
    ]);

    await page("await dbRun('DELETE FROM transactions');");
    await show();
    assert.match(await mainText(), /No merchant data yet\./);
  });

  test("top merchants rank net spending: refunds take back, unmarked money in is no spending, a net of zero or less is left out", async () => {
    await page(`
      const g = await m.CategoryGroup.create({ name: 'Living', position: 0 });
      const b = await m.Budget.create({ month: daysAgo(1).slice(0, 7) + '-01', user_id: 1, total_income: 0 });
      const food = (await m.BudgetCategory.create({ budget_id: b.id, category_group_id: g.id, name: 'Food' })).id;
      const spend = (amount, merchant_name, budget_category_id = food) => tx({ date: daysAgo(1), amount, merchant_name, budget_category_id });
      await spend(50, 'Shop A');
      await spend(-20, 'Shop A');
      await spend(-2000, 'Employer', null);
      await spend(10, 'Shop B', null);
      await spend(15, 'Shop C');
      await spend(-15, 'Shop C');
      await spend(-5, 'Shop D');`);
    await show("?month=2026-01");
    const rows = await app.script(`return [...document.querySelectorAll('[data-merchant]')].map((row) => row.innerText.split('\\n').filter(Boolean));`);
    assert.deepEqual(rows, [["1", "Shop A", "$30.00"], ["2", "Shop B", "$10.00"]]);
  });

  test("totals equal to the cent tie in first-seen order, whatever float addition leaves of them", async () => {
    // 0.1 + 0.2 is a hair above 0.3; the later key must not overtake the earlier one for it.
    await page(`
      const g = await m.CategoryGroup.create({ name: 'Living', position: 0 });
      const b = await m.Budget.create({ month: '2024-05-01', user_id: 1, total_income: 0 });
      const cat = async (name) => (await m.BudgetCategory.create({ budget_id: b.id, category_group_id: g.id, name })).id;
      const [first, second] = [await cat('First'), await cat('Second')];
      await tx({ date: '2024-05-03', amount: 0.3, budget_category_id: first });
      await tx({ date: '2024-05-02', amount: 0.1, budget_category_id: second });
      await tx({ date: '2024-05-04', amount: 0.2, budget_category_id: second });
      await tx({ date: daysAgo(3), amount: 0.3, merchant_name: 'Bakery' });
      await tx({ date: daysAgo(2), amount: 0.1, merchant_name: 'Apothecary' });
      await tx({ date: daysAgo(1), amount: 0.2, merchant_name: 'Apothecary' });`);
    await show("?month=2024-05");
    await app.waitFor(async () => (await charts()).spending, { message: "bar chart" });
    assert.deepEqual((await charts()).spending.labels, ["First", "Second"]);
    const merchants = await app.script(`return [...document.querySelectorAll('[data-merchant-name]')].map((m) => m.textContent)`);
    assert.deepEqual(merchants, ["Bakery", "Apothecary"]);
  });

  test("net worth: every account held less what cards and loans owe", async () => {
    const YELLOW = "rgb(250, 204, 21)";
    const RED = "rgb(239, 68, 68)";
    // [accounts as [type, balance], assets, liabilities, net worth, its colour]
    const cases = [
      [[["depository", 100], ["depository", 50], ["credit", 30], ["loan", 20], ["investment", 5000]], "$5,150.00", "$50.00", "$5,100.00", YELLOW],
      [[["depository", 100], ["credit", 250.5], ["depository", null]], "$100.00", "$250.50", "-$150.50", RED],
      [[], "$0.00", "$0.00", "$0.00", YELLOW],
    ];
    for (const [accounts, assets, liabilities, net, color] of cases) {
      await page(`await dbRun('DELETE FROM accounts'); await dbRun('DELETE FROM plaid_items');
        const bank = await m.PlaidItem.create({ user_id: 1, institution_name: 'Bank' });
        let n = 0;
        for (const [account_type, current_balance] of args[0]) {
          await m.Account.create({ plaid_item_id: bank.id, plaid_account_id: 'a' + n++, name: 'Account', account_type, current_balance });
        }`, accounts);
      await show();
      const shown = await app.script(`const figure = (name) => document.querySelector('[data-figure="' + name + '"]');
        return [figure('assets').textContent, figure('liabilities').textContent, figure('net-worth').textContent,
          getComputedStyle(figure('net-worth')).color];`);
      assert.deepEqual(shown, [assets, liabilities, net, color], JSON.stringify(accounts));
    }
  });

  test("the month picker, the fallback month, the chart options and a page without Chart.js", async () => {
    const current = await page("return (await import('/slabkit/slabkit.js')).currentMonth();");
    await page("await tx({ date: '2023-05-09', amount: 1234.5, merchant_name: 'Shop' });");

    for (const query of ["", "?month=2023-13", "?month="]) {
      await show(query);
      assert.equal(await app.script("return document.getElementById('report-month-picker').value"), current, query);
    }

    await show("?month=2023-05");
    await app.waitFor(async () => (await charts()).spending, { message: "bar chart" });
    const options = await app.script(`const get = (id) => Chart.getChart(document.getElementById(id));
      const describe = (chart) => {
        const o = chart.options;
        const ds = chart.data.datasets[0];
        return { type: chart.config.type, responsive: o.responsive, keepRatio: o.maintainAspectRatio, legend: o.plugins.legend.display,
          xGrid: o.scales.x.grid.display, yGrid: o.scales.y.grid.color, fromZero: o.scales.y.beginAtZero, font: [o.scales.x.ticks.font.family, o.scales.x.ticks.font.size,
            o.scales.y.ticks.font.family, o.scales.y.ticks.font.size], tick: o.scales.y.ticks.callback(12345) === '$' + (12345).toLocaleString(),
          height: chart.canvas.parentElement.getBoundingClientRect().height,
          dataset: { backgroundColor: ds.backgroundColor, borderColor: ds.borderColor, borderWidth: ds.borderWidth, fill: ds.fill,
            pointBackgroundColor: ds.pointBackgroundColor, tension: ds.tension } };
      };
      return [describe(get('spending-chart')), describe(get('trend-chart'))];`);
    const shared = { responsive: true, keepRatio: false, legend: false, xGrid: false, yGrid: "#e5e7eb", fromZero: true,
      font: ["monospace", 11, "monospace", 11], tick: true, height: 320 };
    assert.deepEqual(options, [
      { type: "bar", ...shared, dataset: { backgroundColor: "#000000", borderWidth: 0, borderColor: null, fill: null,
        pointBackgroundColor: null, tension: null } },
      { type: "line", ...shared, dataset: { backgroundColor: "rgba(0,0,0,0.08)", borderColor: "#000000", borderWidth: 2, fill: true,
        pointBackgroundColor: "#000", tension: 0 } },
    ]);

    // Another month from the picker draws afresh under its own address.
    await app.script(`const input = document.getElementById('report-month-picker'); input.value = '2023-04';
      input.dispatchEvent(new Event('change'));`);
    await app.waitFor(async () => (await app.path()) === "/reports?month=2023-04", { message: "picker navigation" });
    await app.waitFor(() => app.script("return document.getElementById('report-month-picker')?.value === '2023-04'"));

    const withoutCharts = await page(`const saved = window.Chart;
      window.Chart = undefined;
      try {
        document.getElementById('main-content').replaceChildren();
        await new (await import('/js/mvc/controllers/reports_controller.js')).ReportsController().index({ month: '2023-05' });
      } finally {
        window.Chart = saved;
      }
      const canvas = document.getElementById('spending-chart');
      return [Boolean(canvas), Boolean(Chart.getChart(canvas)), document.querySelector('[data-merchant-name]')?.textContent ?? null,
        document.querySelector('#main-content .sk-card-title').textContent];`);
    assert.deepEqual(withoutCharts, [true, false, null, "Spending by Category — May 2023"]);
  });

  test("leaving the page destroys its charts", async () => {
    await page("await tx({ date: '2023-05-09', amount: 12, merchant_name: 'Shop' });");
    await show("?month=2023-05");
    await app.waitFor(async () => (await charts()).spending, { message: "bar chart" });
    assert.equal(await app.script("return Object.keys(Chart.instances).length"), 2);
    await app.visit("/transactions", "#tx-count");
    assert.equal(await app.script("return Object.keys(Chart.instances).length"), 0);
  });
});
