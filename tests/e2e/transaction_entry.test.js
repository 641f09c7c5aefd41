import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startApp, inPage, clearStore, go, redraw } from "./transactions_helpers.js";

const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
const label = (month) => `${MONTH_NAMES[Number(month.slice(5)) - 1]} ${month.slice(0, 4)}`;
const shift = (month, count) => {
  const index = Number(month.slice(0, 4)) * 12 + Number(month.slice(5)) - 1 + count;
  return `${Math.floor(index / 12)}-${String((index % 12) + 1).padStart(2, "0")}`;
};

describe("the Add form offers the categories of its date's month", () => {
  let app;
  let today;
  let thisMonth;
  let lastMonth;
  let nextMonth;
  let ids;
  before(async () => {
    app = await startApp();
    // The form starts at today's date in UTC.
    today = await app.script("return new Date().toISOString().slice(0, 10)");
    thisMonth = today.slice(0, 7);
    lastMonth = shift(thisMonth, -1);
    nextMonth = shift(thisMonth, 1);
  });
  after(() => app?.quit());

  // Two groups whose position puts the later name first, as on the budget page;
  // last month has a category this month lacks and the other way round.
  beforeEach(async () => {
    await clearStore(app);
    ids = await inPage(
      app,
      `const living = await m.CategoryGroup.create({ name: 'Living', position: 0 });
       const extras = await m.CategoryGroup.create({ name: 'Extras', position: 1 });
       const ids = {};
       for (const [month, names] of args) {
         const budget = await m.Budget.findOrCreateForMonth(month, 1);
         ids[month] = {};
         for (const [group, name] of names) {
           const groupId = group === 'Living' ? living.id : extras.id;
           ids[month][name] = (await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: groupId, name, planned_amount: 50 })).id;
         }
       }
       return ids;`,
      [thisMonth, [["Extras", "Cinema"], ["Living", "Rent"], ["Living", "Groceries"]]],
      [lastMonth, [["Living", "Utilities"], ["Living", "Groceries"], ["Extras", "Cinema"]]],
    );
  });

  const open = () => go(app, "/transactions/new", "#new-transaction-form");
  const field = (name) => `#new-transaction-form [name="${name}"]`;
  // The select's choices as [group, [names]], the placeholder as its own text.
  const choices = () =>
    app.script(`return [...document.querySelector(arguments[0]).children].map((child) =>
      child.tagName === 'OPTGROUP' ? [child.label, [...child.children].map((o) => o.textContent)] : child.textContent)`, field("budget_category_id"));
  const chosen = () => app.script("return document.querySelector(arguments[0]).value", field("budget_category_id"));
  const notice = () => app.script("return document.querySelector('#new-tx-category .sk-alert')?.textContent.replace(/\\s+/g, ' ').trim() ?? null");
  // Sets the date as the date picker does, then waits for the choices of its month.
  const setDate = async (date, expected) => {
    await app.script(`const input = document.querySelector(arguments[0]); input.value = arguments[1];
      input.dispatchEvent(new Event('change', { bubbles: true }));`, field("date"), date);
    await app.waitFor(async () => JSON.stringify(await choices()) === JSON.stringify(expected), { message: `the choices of ${date}` });
  };
  const choose = (id) => app.script("document.querySelector(arguments[0]).value = arguments[1]", field("budget_category_id"), String(id));

  test("the choices follow the date's month, grouped in the budget page's order, and a choice carries by name", async () => {
    await open();
    const thisChoices = ["— Unassigned —", ["Living", ["Groceries", "Rent"]], ["Extras", ["Cinema"]]];
    assert.deepEqual(await choices(), thisChoices);
    assert.equal(await notice(), null);

    await choose(ids[thisMonth].Groceries);
    await setDate(`${lastMonth}-28`, ["— Unassigned —", ["Living", ["Groceries", "Utilities"]], ["Extras", ["Cinema"]]]);
    assert.equal(await chosen(), String(ids[lastMonth].Groceries), "Groceries of last month in place of this month's");

    // A day of the same month keeps the choices and the choice.
    await choose(ids[lastMonth].Utilities);
    await setDate(`${lastMonth}-01`, ["— Unassigned —", ["Living", ["Groceries", "Utilities"]], ["Extras", ["Cinema"]]]);
    assert.equal(await chosen(), String(ids[lastMonth].Utilities));

    // This month has no Utilities: the choice goes, and the field says so.
    await setDate(today, thisChoices);
    assert.equal(await chosen(), "");
    assert.equal(await app.text("#new-tx-category .text-red-700"), `${label(thisMonth)} has no “Utilities” in Living; choose again.`);
  });

  test("a month without a budget says so and is created from the month before, keeping what was typed", async () => {
    await open();
    await app.type(field("name"), "Boiler repair");
    await app.type(field("amount"), "240");
    await setDate(`${nextMonth}-03`, ["— Unassigned —"]);
    assert.equal(await notice(), `No budget for ${label(nextMonth)} yet. Create ${label(nextMonth)} from ${label(thisMonth)}`);

    await app.click("#new-tx-category .sk-alert button");
    await app.waitFor(async () => (await choices()).length === 3, { message: "the copied choices" });
    assert.deepEqual(await choices(), ["— Unassigned —", ["Living", ["Groceries", "Rent"]], ["Extras", ["Cinema"]]]);
    assert.equal(await notice(), null);
    const typed = await app.script(`const form = document.getElementById('new-transaction-form');
      return [form.name.value, form.amount.value, form.date.value]`);
    assert.deepEqual(typed, ["Boiler repair", "240", `${nextMonth}-03`]);
    const copied = await inPage(app, `const budget = await m.Budget.findByMonth(args[0]);
      return [budget.month, (await m.BudgetCategory.forBudget(budget.id)).map((c) => c.name)];`, nextMonth);
    assert.deepEqual(copied, [`${nextMonth}-01`, ["Groceries", "Rent", "Cinema"]]);

    // The new month's category is stored with the transaction.
    const groceries = await inPage(app, "return (await m.BudgetCategory.forBudget((await m.Budget.findByMonth(args[0])).id)).find((c) => c.name === 'Groceries').id;", nextMonth);
    await choose(groceries);
    await redraw(app, () => app.click('#new-transaction-form button[type="submit"]'));
    const [row] = await inPage(app, "return dbExec('SELECT date, budget_category_id FROM transactions WHERE name = ?', ['Boiler repair'])");
    assert.deepEqual(row, { date: `${nextMonth}-03`, budget_category_id: groceries });
  });

  test("when the month before has nothing to copy either, the form sends the user to the budget page", async () => {
    // [date, notice]: no budget at all, and a budget that has no categories yet.
    await inPage(app, "await m.Budget.findOrCreateForMonth('2019-08', 1); return null;");
    const cases = [
      ["2020-05-12", "No budget for May 2020 yet. April 2020 has no categories to copy either. Set up May 2020 on the budget page"],
      ["2019-08-30", "No categories in August 2019 yet. July 2019 has no categories to copy either. Set up August 2019 on the budget page"],
    ];
    for (const [date, text] of cases) {
      await open();
      await setDate(date, ["— Unassigned —"]);
      assert.equal(await notice(), text, date);
    }
    await redraw(app, () => app.click("#new-tx-category .sk-alert a"), "#budget-month-select");
    assert.equal(await app.path(), "/budgets/2019-08");
  });

  test("a category of another month is refused on submit, and nothing is stored", async () => {
    await open();
    await app.type(field("name"), "Groceries run");
    await app.type(field("amount"), "31.20");
    await choose(ids[thisMonth].Groceries);
    // The date changes with no event, as when the form is sent before the choices follow it.
    await app.script("document.querySelector(arguments[0]).value = arguments[1]", field("date"), `${lastMonth}-20`);
    await app.click('#new-transaction-form button[type="submit"]');
    await app.waitFor(() => app.script("return !document.getElementById('new-tx-error').hidden"), { message: "the refusal" });
    assert.equal(
      await app.text("#new-tx-error"),
      `Only categories of ${label(lastMonth)} can be chosen here: “Groceries” is of ${label(thisMonth)}.`,
    );
    assert.equal(await app.path(), "/transactions/new");
    assert.equal(await app.script("return document.getElementById('new-transaction-form').name.value"), "Groceries run");
    const stored = await inPage(app, "return [(await dbExec('SELECT COUNT(*) AS n FROM transactions'))[0].n, (await dbExec('SELECT COUNT(*) AS n FROM accounts'))[0].n]");
    assert.deepEqual(stored, [0, 0], "no transaction, and no cash account either");

    // Choosing again clears the message.
    await choose(ids[lastMonth].Groceries);
    await app.script("document.querySelector(arguments[0]).dispatchEvent(new Event('change', { bubbles: true }))", field("budget_category_id"));
    assert.equal(await app.script("return document.getElementById('new-tx-error').hidden"), true);
  });

  test("the form reads well wide and narrow, with choices and with the notice", async () => {
    await open();
    await app.type(field("name"), "Weekly shop");
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await setDate(today, ["— Unassigned —", ["Living", ["Groceries", "Rent"]], ["Extras", ["Cinema"]]]);
      await app.windowShot(`transaction-entry-${width}x${height}`);
      await setDate(`${nextMonth}-03`, ["— Unassigned —"]);
      await app.script("document.querySelector('#new-tx-category').scrollIntoView({ block: 'center' })");
      await app.windowShot(`transaction-entry-no-budget-${width}x${height}`);
      // No part of the form reaches past the window's width.
      const overflow = await app.script("return document.documentElement.scrollWidth - window.innerWidth");
      assert.ok(overflow <= 0, `${width}×${height}: ${overflow}px too wide`);
    }
    await app.resize(1200, 800);
  });
});
