import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { clearStore, go, inPage, redraw, startApp } from "./transactions_helpers.js";

// Accounts with rows through the import model, and one card a bank reports.
// Amounts are stored positive for money out.
const IMPORTED = `const { importStatement } = await import('/js/mvc/models/statement_import.js');
  const row = (date, amount, key) => ({ date, amount, name: 'Row ' + key, importKey: key });
  const make = (name, accountType, balance, rows) =>
    importStatement({ newAccount: { name, institution: 'Harbor', accountType }, balance, transactions: rows });
  await make('Checking', 'depository', null, [row('2024-03-01', 100, 'c1'), row('2024-03-02', -250, 'c2')]);
  await make('Savings', 'depository', { current: 1000, available: 990, date: '2024-03-15' }, [row('2024-03-10', 50, 's1')]);
  await make('Card', 'credit', null, [row('2024-03-03', 89.4, 'k1'), row('2024-03-11', 1250, 'k2'), row('2024-03-25', -500, 'k3')]);
  await make('Mortgage', 'loan', { current: 10000, available: null, date: '2024-03-01' }, [row('2024-03-05', -400, 'm1')]);
  const bank = await m.PlaidItem.create({ user_id: 1, institution_name: 'Fernbank', proxy_external_id: 'ext-1' });
  await m.Account.create({ plaid_item_id: bank.id, plaid_account_id: 'visa', name: 'Visa', account_type: 'credit',
    subtype: 'credit card', current_balance: 300, available_balance: 4700 });
  return null;`;

describe("account balances", () => {
  let app;
  before(async () => {
    app = await startApp();
    await app.resize(1200, 800);
  });
  after(() => app?.quit());
  beforeEach(() => clearStore(app));

  const balances = async () =>
    Object.fromEntries((await inPage(app, "return m.Account.withBalances();")).map((account) => [account.name, account.balance]));
  const addRow = (name, date, amount) =>
    inPage(app, `const [{ id }] = await dbExec('SELECT id FROM accounts WHERE name = ?', [args[0]]);
      return (await m.Transaction.create({ account_id: id, name: 'Later', date: args[1], amount: args[2], pending: 0, is_income: 0, untracked: 0 })).id;`,
    name, date, amount);
  // Each listed account as the page shows it: name, kind, balance and the lines below it.
  const shownRows = async () => {
    await go(app, "/accounts", "#accounts-page");
    return app.script(`return [...document.querySelectorAll('#accounts-page [data-account-id]')].map((row) =>
      [...row.innerText.split('\\n').filter(Boolean), row.querySelector('.account-balance').classList.contains('text-red-700')]);`);
  };

  test("hand entries move the cash account's balance, one dated in another month too; a deleted one does not", async () => {
    const today = await app.script("return new Date().toISOString().slice(0, 10)");
    // [type, amount, date]
    const entries = [["expense", "12.50", today], ["income", "40", "2024-01-15"], ["expense", "2.25", "2023-12-31"]];
    for (const [type, amount, date] of entries) {
      await go(app, "/transactions/new", "#new-transaction-form");
      await app.type('input[name="name"]', `Cash ${type}`);
      await app.type('input[name="amount"]', amount);
      await app.script("document.getElementById('new-transaction-form').date.value = arguments[0]", date);
      if (type === "income") await app.click('input[name="transaction_type"][value="income"]');
      await redraw(app, () => app.click('#new-transaction-form button[type="submit"]'));
    }
    assert.deepEqual(await balances(), { Cash: 25.25 });

    const deleted = await addRow("Cash", today, 100);
    await inPage(app, "await m.Transaction.update(args[0], { deleted_at: new Date().toISOString() }); return null;", deleted);
    assert.deepEqual(await shownRows(), [["CASH", "cash · manual", "$25.25", false]]);
  });

  test("an imported account holds the sum of its rows, or its statement's balance moved by the rows dated after it", async () => {
    await inPage(app, IMPORTED);
    assert.deepEqual(await balances(), { Card: 839.4, Checking: 150, Mortgage: 9600, Savings: 1000, Visa: 300 });

    // A row on the balance's own day is in the statement's balance already.
    await addRow("Savings", "2024-03-15", 5);
    await addRow("Savings", "2024-03-16", 25);
    await addRow("Checking", "2023-01-01", 30);
    await addRow("Card", "2024-04-01", 10.6);
    // A bank's card shows what the bank reports, whatever rows it has.
    await addRow("Visa", "2024-04-01", 99);
    assert.deepEqual(await balances(), { Card: 850, Checking: 120, Mortgage: 9600, Savings: 975, Visa: 300 });
  });

  test("cards and loans show as owed on the accounts page and count against net worth", async () => {
    await inPage(app, IMPORTED);
    assert.deepEqual(await shownRows(), [
      ["VISA", "credit · credit card", "$300.00 owed", "$4,700.00 available", true],
      ["CARD", "credit ·", "$839.40 owed", true],
      ["CHECKING", "depository ·", "$150.00", false],
      ["MORTGAGE", "loan ·", "$9,600.00 owed", true],
      // A statement's available balance is not shown beside a balance the rows move.
      ["SAVINGS", "depository ·", "$1,000.00", false],
    ]);
    const worth = await inPage(app, `const { netWorth } = await import('/js/mvc/account_figures.js');
      await m.Account.findOrCreateCash();
      return netWorth(await m.Account.withBalances());`);
    assert.deepEqual(worth, { assets: 1150, liabilities: 10739.4, net: -9589.4 });

    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      const overflow = await app.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth");
      assert.equal(overflow, 0, `${width}: nothing wider than the window`);
      await app.windowShot(`account-balances-${width}x${height}`);
    }
    await app.resize(1200, 800);
  });
});
