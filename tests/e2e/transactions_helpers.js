// Shared steps of the transactions suites: a clean store, fixtures through the
// models, and navigation that waits for the new page to be drawn.
import { App } from "./lib/app.js";

const TABLES = ["transactions", "transaction_splits", "budget_categories", "category_groups", "budgets", "accounts", "plaid_items"];

export async function startApp() {
  const app = await App.start();
  await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
  return app;
}

/** Runs an async body in the page with the models at hand; a page error fails the test. */
export const inPage = (app, body, ...args) => app.inPage(body, ...args);

export function clearStore(app) {
  return inPage(app, `for (const table of args[0]) await dbRun('DELETE FROM ' + table); return null;`, TABLES);
}

/**
 * Makes a step that redraws the page (a navigation, a click) and waits until the
 * main content was replaced and `ready` (a CSS selector) is in it.
 */
export async function redraw(app, step, ready = "#tx-count") {
  await app.script(`document.getElementById('main-content').insertAdjacentHTML('beforeend', '<i id="e2e-stale"></i>')`);
  await step();
  await app.waitFor(
    () => app.script(`return !document.getElementById('e2e-stale') && Boolean(document.querySelector(arguments[0]))`, ready),
    { message: `redraw showing ${ready}` },
  );
}

/**
 * Picks a row's category as a pointer user does: coming over the row puts its
 * select in place of the button that shows the category, then the pick
 * changes it. `value` is a category id, or "" for none. (A synthetic press
 * would open the native popup, which then answers its own change.)
 */
export function chooseCategory(app, transactionId, value) {
  return app.script(
    `const row = document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]');
    row.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    const select = row.querySelector('select[data-category-select]');
    select.value = arguments[1];
    select.dispatchEvent(new Event('change', { bubbles: true }));`,
    transactionId,
    String(value),
  );
}

/** Opens an in-app path from the top of the page (the window keeps its scroll across pages). */
export function go(app, path, ready) {
  return redraw(
    app,
    () => app.asyncScript("window.scrollTo(0, 0); (await import('/js/router.js')).navigate(arguments[0])", path),
    ready,
  );
}

/** The titles of the listed rows, top to bottom. */
export function rowTitles(app) {
  return app.script(`return [...document.querySelectorAll('#transactions-list .tx-row')]
    .map((row) => row.querySelector('.truncate').textContent.trim())`);
}

/** A budget of the month with one group and the named categories; answers { name: id }. */
export async function budgetWithCategories(app, month, names) {
  return inPage(
    app,
    `const budget = await m.Budget.findOrCreateForMonth(args[0], 1);
     const group = await m.CategoryGroup.create({ name: 'Everyday', position: 0 });
     const ids = {};
     for (const name of args[1]) {
       ids[name] = (await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: group.id, name, planned_amount: 100 })).id;
     }
     return ids;`,
    month,
    names,
  );
}

/** A bank connection with one account; answers the account's id. */
export async function bankAccount(app, name, extra = {}) {
  return inPage(
    app,
    `const item = await m.PlaidItem.create({ user_id: 1, institution_name: 'First Bank', ...args[1] });
     return (await m.Account.create({ plaid_item_id: item.id, plaid_account_id: 'acc-' + args[0], name: args[0] })).id;`,
    name,
    extra,
  );
}

/** Stores transactions (attributes over small defaults); answers their ids in order. */
export async function transactions(app, rows) {
  return inPage(
    app,
    `const ids = [];
     for (const attrs of args[0]) {
       ids.push((await m.Transaction.create({ account_id: 1, amount: 10, date: '2026-12-10', name: 'Purchase',
         pending: 0, is_income: 0, untracked: 0, ...attrs }))?.id ?? null); // null: stored deleted
     }
     return ids;`,
    rows,
  );
}

export function stored(app, id) {
  return inPage(app, `return (await dbExec('SELECT * FROM transactions WHERE id = ?', [args[0]]))[0];`, id);
}
