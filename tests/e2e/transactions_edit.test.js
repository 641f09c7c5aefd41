import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import {
  startApp,
  inPage,
  clearStore,
  go,
  redraw,
  rowTitles,
  budgetWithCategories,
  bankAccount,
  transactions,
  stored,
  chooseCategory,
} from "./transactions_helpers.js";

describe("row controls, the filter form's auto-submit and hand entry", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.quit());
  beforeEach(() => clearStore(app));

  const row = (id) => `.tx-row[data-transaction-id="${id}"]`;
  const fields = async (id) => {
    const { budget_category_id, is_income, untracked, date, original_date } = await stored(app, id);
    return { budget_category_id, is_income, untracked, date, original_date };
  };

  test("assigning and marking write their fields and redraw the page with its filters", async () => {
    const account = await bankAccount(app, "Checking");
    const { Food, Fun } = await budgetWithCategories(app, "2026-12", ["Food", "Fun"]);
    const path = `/transactions?month=2026-12&account_id=${account}`;
    const base = { budget_category_id: null, is_income: 0, untracked: 0, date: "2026-12-10", original_date: null };

    // [control, starting fields, fields after]
    const cases = [
      [`select`, { budget_category_id: Fun }, { budget_category_id: Food }, Food],
      [`select`, { budget_category_id: Fun }, { budget_category_id: null }, ""],
      [`button[data-row-action="markIncome"]`, { budget_category_id: Food }, { is_income: 1 }],
      [`button[data-row-action="unmarkIncome"]`, { is_income: 1 }, {}],
      [`button[data-row-action="markTransfer"]`, { budget_category_id: Food }, { untracked: 1 }],
      [`button[data-row-action="unmarkTransfer"]`, { untracked: 1 }, {}],
    ];
    for (const [control, start, expected, selectValue] of cases) {
      const [id] = await transactions(app, [{ account_id: account, ...start }]);
      await go(app, path);
      await redraw(app, () =>
        control === "select"
          ? chooseCategory(app, id, selectValue)
          : app.click(`${row(id)} ${control}`),
      );
      assert.equal(await app.path(), path, control);
      assert.deepEqual(await fields(id), { ...base, ...expected }, `${control} from ${JSON.stringify(start)}`);
      await inPage(app, "await dbRun('DELETE FROM transactions'); return null;");
    }

    // Unmarking does not bring the category back: the row is in the queue again.
    const [id] = await transactions(app, [{ account_id: account, budget_category_id: Food }]);
    await go(app, "/transactions");
    await redraw(app, () => app.click(`${row(id)} button[data-row-action="markTransfer"]`));
    await redraw(app, () => app.click(`${row(id)} button[data-row-action="unmarkTransfer"]`));
    await go(app, "/transactions/unassigned");
    assert.deepEqual(await app.script(`return [...document.querySelectorAll('.tx-row')].map((r) => Number(r.dataset.transactionId))`), [id]);
  });

  test("after a change the row now in the same place takes the focus, so the queue can be worked by keyboard", async () => {
    const { Food } = await budgetWithCategories(app, "2026-12", ["Food"]);
    const ids = await transactions(app, [
      { name: "First", date: "2026-12-03" },
      { name: "Second", date: "2026-12-02" },
      { name: "Third", date: "2026-12-01" },
    ]);
    await go(app, "/transactions/unassigned");
    await redraw(app, () => chooseCategory(app, ids[1], Food));
    assert.deepEqual(await rowTitles(app), ["First", "Third"]);
    // The next row's category select, put in place of its button.
    const focused = () =>
      app.script(`const e = document.activeElement; return e?.matches('select[data-category-select]') ? e.closest('.tx-row')?.dataset.transactionId : null`);
    await app.waitFor(() => focused().then((id) => id === String(ids[2])), { message: "focus on the next row's category" });
  });

  test("moving a date stores the first date once and marks the row moved", async () => {
    const [id] = await transactions(app, [{ name: "Dinner", date: "2026-12-10" }]);
    const move = async (date, { redraws = true } = {}) => {
      await app.click(`${row(id)} button[title="Move date"]`);
      await app.waitFor(() => app.find("#edit-date-input"));
      await app.script(`document.getElementById('edit-date-input').value = arguments[0]`, date);
      if (redraws) await redraw(app, () => app.click("#edit-date-submit"));
      else await app.click("#edit-date-submit");
      assert.equal(await app.script("return document.getElementById('modal').children.length"), 0);
    };
    await go(app, "/transactions?q=dinner");
    const before = await stored(app, id);

    await move("2026-12-10", { redraws: false });
    assert.deepEqual(await stored(app, id), before, "the same date stores nothing");

    await move("2026-12-12");
    await move("2026-12-20");
    assert.deepEqual([(await fields(id)).date, (await fields(id)).original_date], ["2026-12-20", "2026-12-10"]);
    assert.equal(await app.path(), "/transactions?q=dinner");
    assert.match(await app.text(`${row(id)} .text-xs`), /Dec 20, 2026 \(moved\)/);

    await app.click(`${row(id)} button[title="Move date"]`);
    assert.match(await app.text("#modal"), /From\s+Dec 20, 2026\s+Original: Dec 10, 2026/i);
    await app.click("#modal [data-close-modal]");

    // The category page's rows move their dates the same way.
    const { Food } = await budgetWithCategories(app, "2026-12", ["Food"]);
    await inPage(app, "await dbRun('UPDATE transactions SET budget_category_id = ? WHERE id = ?', args); return null;", Food, id);
    await go(app, `/budget_categories/${Food}`);
    await move("2026-12-22");
    assert.deepEqual([(await fields(id)).date, (await fields(id)).original_date], ["2026-12-22", "2026-12-10"]);
    assert.equal(await app.path(), `/budget_categories/${Food}`);
  });

  test("a move to another month carries the category and each split's category by group and name", async () => {
    // December has Food and Fun in Everyday; January has Food in Everyday but
    // Fun only in Leisure; February has both in Everyday; March has no budget.
    const cats = await inPage(
      app,
      `const ids = {};
       for (const [month, groups] of args) {
         const budget = await m.Budget.findOrCreateForMonth(month, 1);
         ids[month] = {};
         for (const [groupName, names] of groups) {
           const group = await m.CategoryGroup.create({ name: groupName, position: 0 });
           for (const name of names) {
             ids[month][name] = (await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: group.id, name, planned_amount: 0 })).id;
           }
         }
       }
       return ids;`,
      ["2026-12", [["Everyday", ["Food", "Fun"]]]],
      ["2027-01", [["Everyday", ["Food"]], ["Leisure", ["Fun"]]]],
      ["2027-02", [["Everyday", ["Food", "Fun"]]]],
    );
    const [dec, jan, feb] = [cats["2026-12"], cats["2027-01"], cats["2027-02"]];
    // Opens the row's dialog with the new date typed in; the caller presses "Move".
    const moveTo = async (id, date) => {
      await go(app, `/transactions?q=${encodeURIComponent((await stored(app, id)).name)}`);
      await app.click(`${row(id)} button[title="Move date"]`);
      await app.waitFor(() => app.find("#edit-date-input"));
      await app.script(`document.getElementById('edit-date-input').value = arguments[0]`, date);
    };
    const pressMove = () => redraw(app, () => app.click("#edit-date-submit"));
    const splitsOf = (id) =>
      inPage(app, "return (await dbExec('SELECT budget_category_id, amount FROM transaction_splits WHERE transaction_id = ? ORDER BY id', [args[0]])).map((s) => [s.budget_category_id, s.amount]);", id);
    const addSplits = (id, parts) =>
      inPage(app, "for (const [c, amount] of args[1]) await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: c, amount }); return null;", id, parts);

    // [name, date, category, new date, category after]
    const cases = [
      ["Within the month", "2026-12-10", dec.Food, "2026-12-20", dec.Food],
      ["Food to January", "2026-12-10", dec.Food, "2027-01-05", jan.Food],
      ["Fun to January", "2026-12-10", dec.Fun, "2027-01-05", null],
      ["Food to March", "2026-12-10", dec.Food, "2027-03-01", null],
      ["Back from January", "2027-01-02", jan.Food, "2026-12-31", dec.Food],
    ];
    for (const [name, start, category, date, expected] of cases) {
      const [id] = await transactions(app, [{ name, date: start, budget_category_id: category }]);
      await moveTo(id, date);
      await pressMove();
      assert.deepEqual([(await fields(id)).date, (await fields(id)).budget_category_id], [date, expected], name);
    }

    // A split whose every part has a counterpart moves with its parts carried.
    const [carried] = await transactions(app, [{ name: "Split to February", amount: 100 }]);
    await addSplits(carried, [[dec.Food, 60], [dec.Fun, 40]]);
    await moveTo(carried, "2027-02-14");
    await pressMove();
    assert.deepEqual(await splitsOf(carried), [[feb.Food, 60], [feb.Fun, 40]]);
    assert.equal((await fields(carried)).date, "2027-02-14");

    // A part without one stops the move, names the category and stores nothing.
    const [refused] = await transactions(app, [{ name: "Split to January", amount: 100, budget_category_id: dec.Food }]);
    await addSplits(refused, [[dec.Food, 60], [dec.Fun, 40]]);
    const before = await stored(app, refused);
    await moveTo(refused, "2027-01-05");
    await app.click("#edit-date-submit");
    await app.waitFor(() => app.script("return !document.getElementById('edit-date-error').hidden"), { message: "the refusal" });
    assert.equal(
      await app.text("#edit-date-error"),
      "January 2027 has no “Fun” (Everyday) for this transaction's split. Add it to that month's budget or change the split first.",
    );
    assert.deepEqual([await app.text("#edit-date-submit"), await app.script("return document.getElementById('edit-date-submit').disabled")], ["Move", false]);
    assert.deepEqual(await stored(app, refused), before);
    assert.deepEqual(await splitsOf(refused), [[dec.Food, 60], [dec.Fun, 40]]);
    await app.click("#modal [data-close-modal]");
  });

  test("typing in the search coalesces into one submission and leaves the field ready for more", async () => {
    await transactions(app, [{ name: "Coffee" }, { name: "Tea" }]);
    await go(app, "/transactions");
    await app.script(`window.e2eSubmits = 0;
      document.addEventListener('submit', () => window.e2eSubmits++, true);`);
    await redraw(app, async () => {
      await app.click('#tx-filter-form input[name="q"]');
      await app.type('#tx-filter-form input[name="q"]', "cof");
    });
    assert.equal(await app.path(), "/transactions?q=cof");
    assert.deepEqual(await rowTitles(app), ["Coffee"]);
    assert.equal(await app.script("return window.e2eSubmits"), 1);
    assert.equal(await app.script("return document.activeElement?.name"), "q");
  });

  test("auto-submit: submit waits for a pause, submitNow cancels the waiting submission", async () => {
    // A form of its own that never leaves the page, so a stray timer would show.
    await app.script(`document.getElementById('modal').innerHTML =
      '<form id="e2e-form" data-controller="auto-submit"><input name="q" data-action="input->auto-submit#submit">' +
      '<input name="month" data-action="change->auto-submit#submitNow"></form>';
      window.e2eFormSubmits = [];
      document.getElementById('e2e-form').addEventListener('submit', (e) => { e.preventDefault();
        window.e2eFormSubmits.push(new FormData(e.target).get('q')); });`);
    await app.waitFor(() => app.script(`return Boolean(document.querySelector('#e2e-form [name=q]'))`));
    const cases = [
      ["three keystrokes", `for (const text of ['a', 'ab', 'abc']) { q.value = text; q.dispatchEvent(new Event('input', { bubbles: true })); }`, ["abc"]],
      ["a keystroke, then a month change", `q.value = 'x'; q.dispatchEvent(new Event('input', { bubbles: true }));
        form.month.dispatchEvent(new Event('change', { bubbles: true }));`, ["x"]],
    ];
    for (const [name, steps, expected] of cases) {
      await app.script(`window.e2eFormSubmits = []; const form = document.getElementById('e2e-form'); const q = form.q; ${steps}`);
      await app.waitFor(() => app.script("return window.e2eFormSubmits.length > 0"), { message: name });
      await sleep(800); // long enough for any further timer to have fired
      assert.deepEqual(await app.script("return window.e2eFormSubmits"), expected, name);
    }
    await app.script("document.getElementById('modal').replaceChildren()");
  });

  test("hand entry: the type decides the sign, cash is created once, income keeps a chosen category", async () => {
    const checking = await bankAccount(app, "Checking");
    const today = await app.script("return new Date().toISOString().slice(0, 10)");
    // The form offers the categories of its date's month, today's at first.
    const { Food } = await budgetWithCategories(app, today.slice(0, 7), ["Food"]);

    // [type, typed amount, account, category, stored amount]
    const cases = [
      ["expense", "-12.50", "", "", 12.5],
      ["income", "-40", String(checking), String(Food), -40],
      ["expense", "7", "", String(Food), 7],
      ["income", "15", "", "", -15],
    ];
    for (const [type, amount, account, category, expected] of cases) {
      await go(app, "/transactions/new", "#new-transaction-form");
      const form = await app.script(`const f = document.getElementById('new-transaction-form');
        return [f.date.value, f.transaction_type.value, document.getElementById('new-tx-category').classList.contains('hidden')]`);
      assert.deepEqual(form, [today, "expense", false]);
      await app.type('input[name="name"]', `Entry ${type} ${amount}`);
      await app.type('input[name="amount"]', amount);
      await app.script(`const f = document.getElementById('new-transaction-form');
        f.account_id.value = arguments[0]; f.budget_category_id.value = arguments[1];`, account, category);
      if (type === "income") {
        await app.click('input[name="transaction_type"][value="income"]');
        assert.equal(await app.script("return document.getElementById('new-tx-category').classList.contains('hidden')"), true);
      }
      await redraw(app, () => app.click('#new-transaction-form button[type="submit"]'));
      assert.equal(await app.path(), "/transactions");
      const [row] = await inPage(app, `return dbExec("SELECT t.*, a.plaid_account_id FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE t.name = ?", [args[0]])`, `Entry ${type} ${amount}`);
      assert.deepEqual(
        [row.amount, row.is_income, row.budget_category_id, row.plaid_account_id, row.date, row.notes, row.pending, row.untracked],
        [expected, type === "income" ? 1 : 0, category ? Number(category) : null, account ? "acc-Checking" : "cash", today, null, 0, 0],
        `${type} ${amount}`,
      );
    }
    const cash = await inPage(app, `return [
      (await dbExec("SELECT COUNT(*) AS n FROM plaid_items WHERE institution_id = 'cash'"))[0].n,
      (await dbExec("SELECT COUNT(*) AS n FROM accounts WHERE plaid_account_id = 'cash'"))[0].n]`);
    assert.deepEqual(cash, [1, 1]);
  });
});
