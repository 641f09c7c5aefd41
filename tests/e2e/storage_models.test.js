import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

// Every body gets the models as m and the db operations.
const PRELUDE = `
  const tx = (attrs) => m.Transaction.create({ account_id: 1, amount: 1, date: '2024-01-01', ...attrs });`;

const TABLES = ["transactions", "transaction_splits", "budget_categories", "budgets", "accounts", "plaid_items", "sinking_funds"];

describe("record base and models over the real store", () => {
  let app;
  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });
  });
  after(() => app?.quit());
  beforeEach(() => page(`for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;`, TABLES));

  test("create, update and parallel creates return each caller its own row", async () => {
    const result = await page(`
      const base = await Promise.resolve().then(() => m.ApplicationModel.tableName).catch((e) => e.message);
      const fund = await m.SinkingFund.create({ user_id: 1, name: 'Trip', created_at: 'given' });
      await new Promise((done) => setTimeout(done, 5));
      const updated = await m.SinkingFund.update(String(fund.id), {});
      const item = await m.PlaidItem.create({ user_id: 1, institution_name: 'First Bank' });
      const account = await m.Account.create({ plaid_item_id: item.id, plaid_account_id: 'acc-1', name: 'Checking' });
      const badName = await m.SinkingFund.create({ 'name) VALUES (1); --': 'x' }).catch((e) => e.message);
      const many = await Promise.all(Array.from({ length: 50 }, (_, i) =>
        m.SinkingFund.create({ user_id: 1, name: 'fund ' + i, goal_amount: i })));
      const missing = await m.SinkingFund.update(999999, { name: 'none' });
      return { base, fund, updated, account, badName, many, missing };`);

    assert.equal(result.base, "tableName must be defined on subclass");
    const { fund, updated } = result;
    assert.match(fund.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(fund.updated_at, fund.created_at);
    assert.equal(fund.current_amount, 0);
    assert.notEqual(updated.updated_at, fund.updated_at);
    assert.deepEqual({ ...updated, updated_at: fund.updated_at }, fund, "only updated_at changed");
    assert.equal(result.account.institution_name, "First Bank");
    assert.match(result.badName, /invalid column name/);
    result.many.forEach((row, i) => assert.deepEqual([row.name, row.goal_amount], [`fund ${i}`, i]));
    assert.equal(new Set(result.many.map((row) => row.id)).size, result.many.length);
    assert.equal(result.missing, null);
  });

  test("the unique indexes refuse second keys with SQLite's error; hand-entered twins both store", async () => {
    const cases = [
      ["bank transaction id", `() => tx({ plaid_transaction_id: 'bank-1' })`, /UNIQUE constraint failed: transactions\.plaid_transaction_id/],
      ["budget of a user and month", `() => m.Budget.create({ user_id: 1, month: '2024-01-01' })`, /UNIQUE constraint failed: budgets\.user_id, budgets\.month/],
      ["account id", `() => m.Account.create({ plaid_item_id: 1, plaid_account_id: 'acc-1' })`, /UNIQUE constraint failed: accounts\.plaid_account_id/],
      ["hand-entered transaction", `() => tx({ name: 'Rent', amount: 900 })`, null],
    ];
    for (const [name, make, failure] of cases) {
      const result = await page(`
        const make = ${make};
        const first = await make();
        const second = await make().then((row) => row.id, (e) => 'error: ' + e.message);
        return { first: first?.id, second };`);
      if (failure) assert.match(String(result.second), failure, name);
      else assert.ok(Number.isInteger(result.second) && result.second !== result.first, name);
    }
  });

  test("duplicate removal keeps the first stored bank row of each group and nothing else changes", async () => {
    // [name, account, date, amount, bank id, deleted, kept]
    const rows = [
      ["Coffee", 1, "2024-03-02", 4.5, "a-1", null, true],
      ["Coffee", 1, "2024-03-02", 4.5, "a-2", null, false],
      ["Coffee", 1, "2024-03-02", 4.5, null, null, true],
      ["Coffee", 1, "2024-03-02", 4.5, null, null, true],
      ["Coffee", 2, "2024-03-02", 4.5, "a-3", null, true],
      ["Lunch", 1, "2024-03-03", 12, "b-1", "2024-03-04T00:00:00.000Z", true],
      ["Lunch", 1, "2024-03-03", 12, "b-2", null, true],
      ["Books", 1, "2024-03-05", 20, "c-1", null, true],
      ["books", 1, "2024-03-05", 20, "c-2", null, true],
      [null, 1, "2024-03-06", 3, "d-1", null, true],
      [null, 1, "2024-03-06", 3, "d-2", null, false],
    ];
    const result = await page(`
      const ids = [];
      for (const [name, account_id, date, amount, plaid_transaction_id, deleted_at] of args[0]) {
        await tx({ name, account_id, date, amount, plaid_transaction_id, deleted_at });
        ids.push((await dbExec('SELECT MAX(id) AS id FROM transactions'))[0].id);
      }
      await m.TransactionSplit.create({ transaction_id: ids[1], budget_category_id: 1, amount: 4.5 });
      await m.Transaction.deduplicateByNaturalKey();
      const left = (await dbExec('SELECT id FROM transactions ORDER BY id')).map((r) => r.id);
      const [{ n: splits }] = await dbExec('SELECT COUNT(*) AS n FROM transaction_splits');
      return { kept: ids.map((id) => left.includes(id)), splits };
    `, rows);
    assert.deepEqual(result.kept, rows.map((row) => row[6]));
    assert.equal(result.splits, 1, "splits of a removed row stay");
  });

  const cases = [
    {
      name: "Budget.findByMonth takes a month key or any date of the month; findOrCreateForMonth stores the first day",
      body: `
        const budget = await m.Budget.create({ user_id: 1, month: '2024-05-01' });
        const created = await m.Budget.findOrCreateForMonth('2024-07', 3);
        const again = await m.Budget.findOrCreateForMonth('2024-07', 3);
        return [
          (await m.Budget.findByMonth('2024-05'))?.id === budget.id,
          (await m.Budget.findByMonth('2024-05-31'))?.id === budget.id,
          await m.Budget.findByMonth('2024-06'),
          [created.month, created.user_id, created.total_income, again.id === created.id],
        ];`,
      expect: [true, true, null, ["2024-07-01", 3, 0, true]],
    },
    {
      name: "spentAmount: live expenses and live split parts, a refund's parts taking back; income, transfers and removed rows count nowhere",
      body: `
        const empty = await m.BudgetCategory.spentAmount(5);
        await tx({ budget_category_id: 5, amount: 10 });
        await tx({ budget_category_id: 5, amount: 100, is_income: 1 });
        await tx({ budget_category_id: 5, amount: 7, deleted_at: '2024-01-02T00:00:00.000Z' });
        await tx({ budget_category_id: 5, amount: 3, untracked: 1 });
        await tx({ budget_category_id: 6, amount: 1000 });
        const part = async (attrs, parts) => {
          await tx(attrs);
          const [{ id }] = await dbExec('SELECT MAX(id) AS id FROM transactions');
          for (const [budget_category_id, amount] of parts) await m.TransactionSplit.create({ transaction_id: id, budget_category_id, amount });
        };
        await part({ amount: 5, deleted_at: '2024-01-03T00:00:00.000Z' }, [[5, 5]]);
        await part({ amount: -20 }, [[5, 12], [6, 8]]);
        await part({ amount: 40 }, [[5, 25], [6, 15]]);
        return [empty, await m.BudgetCategory.spentAmount('5')];`,
      expect: [0, 23],
    },
    {
      name: "withdraw stops at 0; a negative deposit may go below",
      body: `
        const fund = await m.SinkingFund.create({ user_id: 1, name: 'Car', current_amount: 20 });
        await m.SinkingFund.withdraw(fund.id, 25);
        const after = (await m.SinkingFund.find(fund.id)).current_amount;
        await m.SinkingFund.deposit(fund.id, -5);
        return [after, (await m.SinkingFund.find(fund.id)).current_amount];`,
      expect: [0, -5],
    },
    {
      name: "findOrCreateCash twice gives one pseudo-connection and one account",
      body: `
        const first = await m.Account.findOrCreateCash();
        const second = await m.Account.findOrCreateCash();
        const items = await dbExec("SELECT * FROM plaid_items WHERE institution_id = 'cash'");
        const accounts = await dbExec("SELECT COUNT(*) AS n FROM accounts");
        return [first.id === second.id, first.institution_name, first.plaid_item_id === items[0].id,
          items.length, accounts[0].n, /^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$/.test(items[0].created_at)];`,
      expect: [true, "Cash", true, 1, 1, true],
    },
    {
      name: "upsertByPlaidId updates a soft-deleted row and returns null, keeps an income mark, marks new rows 0",
      body: `
        await tx({ plaid_transaction_id: 'gone', amount: 3, deleted_at: '2024-01-05T00:00:00.000Z' });
        await tx({ plaid_transaction_id: 'pay', amount: -2000, is_income: 1 });
        const gone = await m.Transaction.upsertByPlaidId('gone', { amount: 9 });
        const [goneRow] = await dbExec("SELECT amount, deleted_at FROM transactions WHERE plaid_transaction_id = 'gone'");
        const pay = await m.Transaction.upsertByPlaidId('pay', { amount: -2100, name: 'Salary' });
        const fresh = await m.Transaction.upsertByPlaidId('new', { account_id: 1, amount: 4, date: '2024-01-09', pending: 1, is_income: 1 });
        return [gone, goneRow.amount, goneRow.deleted_at,
          [pay.amount, pay.is_income, pay.budget_category_id, pay.name],
          [fresh.plaid_transaction_id, fresh.is_income, fresh.untracked, fresh.pending]];`,
      expect: [null, 9, "2024-01-05T00:00:00.000Z", [-2100, 1, null, "Salary"], ["new", 0, 0, 1]],
    },
    {
      name: "updateDate keeps the date from before the first move, also after moving back",
      body: `
        const row = await tx({ date: '2024-01-10' });
        const seen = [];
        for (const date of ['2024-01-20', '2024-02-01', '2024-01-10']) {
          await m.Transaction.updateDate(row.id, date);
          const { date: now, original_date } = await m.Transaction.find(row.id);
          seen.push([now, original_date]);
        }
        return seen;`,
      expect: [["2024-01-20", "2024-01-10"], ["2024-02-01", "2024-01-10"], ["2024-01-10", "2024-01-10"]],
    },
    {
      name: "incomeForMonth of December ends before the first of January, newest first",
      body: `
        for (const date of ['2024-11-30', '2024-12-01', '2024-12-31', '2025-01-01']) await tx({ date, is_income: 1, amount: -1 });
        await tx({ date: '2024-12-15', amount: 5 });
        await tx({ date: '2024-12-10', is_income: 1, deleted_at: '2024-12-11T00:00:00.000Z' });
        return (await m.Transaction.incomeForMonth('2024-12')).map((row) => row.date);`,
      expect: ["2024-12-31", "2024-12-01"],
    },
  ];
  for (const { name, body, expect } of cases) {
    test(name, async () => {
      assert.deepEqual(await page(body), expect);
    });
  }
});
