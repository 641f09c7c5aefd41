// The main flows walked with the keyboard alone: WebDriver key actions reach
// every control, and scripts only read the page and the store.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";
import { populateStore } from "./lib/populated_store.js";

const { Key } = webdriver;

describe("keyboard-only use", () => {
  let app;
  let ids;

  const row = (sql, ...args) => app.inPage(`return (await dbExec(args[0], args.slice(1)))[0];`, sql, ...args);
  const focused = () =>
    app.script(`const el = document.activeElement;
      return el ? [el.tagName, el.getAttribute('aria-label') ?? el.getAttribute('name') ?? el.textContent.trim().slice(0, 40)] : null;`);
  const waitForFocus = (css, message = css) => app.waitFor(() => app.focusIs(css), { message: `focus on ${message}` });
  // The window takes its new size a moment after the request.
  async function resize(width, height) {
    await app.resize(width, height);
    await app.waitFor(async () => Math.abs((await app.innerSize()).width - width) <= 16, { message: `a window ${width} wide` });
  }
  const waitForPath = (path) => app.waitFor(async () => (await app.path()) === path, { message: `the path ${path}` });

  /** Presses Tab (Shift+Tab when `back`) until the focus is on `css`; fails after `limit` presses. */
  async function tabTo(css, { back = false, limit = 60 } = {}) {
    for (let i = 0; i < limit; i++) {
      await (back ? app.pressWith(Key.SHIFT, Key.TAB) : app.press(Key.TAB));
      if (await app.focusIs(css)) return;
    }
    assert.fail(`${css} not reached in ${limit} presses of Tab; the focus is on ${JSON.stringify(await focused())}`);
  }

  /** Opens a page with nothing focused; Tab goes on from where the focus last was. */
  async function startAt(path, ready) {
    await app.visit(path, ready);
    await app.script("document.activeElement?.blur()");
  }

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
    await resize(1200, 800);
  });
  after(() => app?.quit());
  beforeEach(async () => {
    ids = await populateStore(app);
  });

  test("the skip link comes first, shows when focused and moves the focus to the main area", async () => {
    await startAt("/", "#main-content h1");
    await tabTo("a[data-skip-link]", { back: true, limit: 20 });
    const first = await app.script(`return [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex="0"]')]
      .find((element) => element.getClientRects().length > 0) === document.activeElement;`);
    assert.equal(first, true, "the skip link is the first control of the page");
    assert.equal(await app.script("return document.activeElement.getBoundingClientRect().top >= 0"), true);
    await app.press(Key.ENTER);
    await waitForFocus("#main-content");
    assert.equal(await app.path(), "/");
    await app.press(Key.TAB);
    assert.equal(await app.script("return document.getElementById('main-content').contains(document.activeElement)"), true);
  });

  test("in a narrow window the stacked menu opens with Enter and closes with Escape", async () => {
    await resize(700, 500);
    try {
      await startAt("/", "#main-content h1");
      const menu = () =>
        app.script(`const button = document.querySelector('#app-nav button[aria-label=Menu]');
          return [document.querySelector('[data-nav-target=menu]').classList.contains('hidden'), button.getAttribute('aria-expanded'),
            document.activeElement === button];`);
      await tabTo("#app-nav button[aria-label=Menu]", { back: true, limit: 20 });
      await app.press(Key.ENTER);
      assert.deepEqual(await menu(), [false, "true", true]);
      await app.press(Key.TAB);
      assert.equal(await app.focusIs('[data-nav-target=menu] a[href="/"]'), true);
      await app.press(Key.ESCAPE);
      assert.deepEqual(await menu(), [true, "false", true]);
    } finally {
      await resize(1200, 800);
    }
  });

  test("section shortcuts open the sections named in the navigation's titles", async () => {
    const titles = await app.script(`return [...document.querySelectorAll('#app-nav a[aria-keyshortcuts]')]
      .filter((a) => !a.closest('[data-nav-target]')).map((a) => [a.getAttribute('href'), a.title]);`);
    assert.deepEqual(titles.slice(0, 3), [
      ["/", "Dashboard (Ctrl+1)"],
      ["/budgets", "Budget (Ctrl+2)"],
      ["/transactions", "Transactions (Ctrl+3; new: Ctrl+N, search: Ctrl+F)"],
    ]);
    for (const [index, [path]] of titles.entries()) {
      await startAt("/data", "#main-content h1");
      await app.pressWith(Key.CONTROL, String(index + 1));
      const opened = (current) => (path === "/" ? current === "/" : current.startsWith(path));
      await app.waitFor(async () => opened(await app.path()) && (await app.focusIs("#main-content")), {
        message: `Ctrl+${index + 1} opening ${path}`,
      });
    }
  });

  test("adding a transaction: Ctrl+N, the fields in reading order, Enter submits", async () => {
    await startAt("/", "#main-content h1");
    await app.pressWith(Key.CONTROL, "n");
    await waitForFocus('#new-transaction-form input[value="expense"]', "the first field of the new transaction");
    await app.press(Key.TAB);
    assert.equal(await app.focusIs('input[name="date"]'), true);
    // The date field keeps today; its month, day and year parts may each take a Tab.
    await tabTo('input[name="name"]', { limit: 4 });
    await app.press("Bakery");
    await tabTo('input[name="amount"]', { limit: 1 });
    await app.press("12.50");
    await tabTo('select[name="account_id"]', { limit: 1 });
    await tabTo('select[name="budget_category_id"]', { limit: 1 });
    await app.press("Groceries");
    await tabTo('input[name="amount"]', { back: true, limit: 2 });
    await app.press(Key.ENTER);
    await waitForPath("/transactions");

    const stored = await row("SELECT name, amount, budget_category_id FROM transactions WHERE name = ?", "Bakery");
    assert.deepEqual(stored, { name: "Bakery", amount: 12.5, budget_category_id: ids.groceries });
  });

  test("assigning a category: Ctrl+F searches, Tab reaches the row's category, typing its first letter picks one", async () => {
    await startAt("/", "#main-content h1");
    await app.pressWith(Key.CONTROL, "f");
    await waitForFocus('#tx-filter-form input[name="q"]', "the search field");
    await app.press("Green");
    await app.waitFor(() => app.script("return document.querySelectorAll('#transactions-list .tx-row').length === 1"), {
      message: "the search to leave one row",
    });
    await tabTo('#transactions-list select[aria-label="Category"]');
    // A closed select takes each typed letter as a choice, and each choice is
    // saved and redrawn at once, so one letter picks the category.
    await app.press("D");
    await app.waitFor(
      async () => (await row("SELECT budget_category_id FROM transactions WHERE id = ?", ids.market)).budget_category_id === ids.dining,
      { message: "the assignment to be stored" },
    );
    // The list is drawn again and the same row's control takes the focus back.
    await waitForFocus('#transactions-list select[aria-label="Category"]', "the row's category after the redraw");
  });

  test("editing a planned amount in place: Enter starts and saves, Escape cancels, the focus stays on the amount", async () => {
    await startAt(`/budgets/${ids.month}`, "#budget-month-select");
    const amount = `#budget_category_${ids.groceries} [data-budget-category-target="planned"]`;
    await tabTo(amount);
    await app.press(Key.ENTER);
    await waitForFocus(`#budget_category_${ids.groceries} input[aria-label="Planned amount"]`, "the amount field");
    await app.press("450", Key.ENTER);
    await waitForFocus(amount, "the amount after saving");
    await app.waitFor(
      async () => (await row("SELECT planned_amount FROM budget_categories WHERE id = ?", ids.groceries)).planned_amount === 450,
      { message: "the planned amount to be stored" },
    );

    await app.press(Key.ENTER);
    await waitForFocus(`#budget_category_${ids.groceries} input[aria-label="Planned amount"]`, "the amount field again");
    await app.press("999", Key.ESCAPE);
    await waitForFocus(amount, "the amount after Escape");
    assert.equal(await app.script("return document.querySelector(arguments[0]).textContent", amount), "$450.00");
    assert.equal((await row("SELECT planned_amount FROM budget_categories WHERE id = ?", ids.groceries)).planned_amount, 450);
  });

  test("splitting a transaction: the dialog takes the focus, keeps it, and Enter saves the parts", async () => {
    await startAt("/transactions", "#tx-count");
    const splitLink = `#transactions-list a[href="/transactions/${ids.market}/splits/new"]`;
    await tabTo(splitLink);
    await app.press(Key.ENTER);
    await waitForFocus('#splits-form select[aria-label="Category"]', "the first part's category");
    // Escape goes back to the list, which is drawn again, with the focus on the same link.
    await app.press(Key.ESCAPE);
    await waitForPath("/transactions");
    await waitForFocus(splitLink, "the split link after Escape");
    await app.press(Key.ENTER);
    await waitForFocus('#splits-form select[aria-label="Category"]', "the first part's category again");
    // Shift+Tab from the first control wraps to the last one inside the dialog.
    await app.pressWith(Key.SHIFT, Key.TAB);
    await app.pressWith(Key.SHIFT, Key.TAB);
    assert.deepEqual(await focused(), ["BUTTON", "+ Add row"]);
    assert.equal(await app.script("return document.querySelector('[role=dialog]').contains(document.activeElement)"), true);
    await tabTo('#splits-form select[aria-label="Category"]', { limit: 3 });

    await app.press("Groceries", Key.TAB, "40", Key.TAB, Key.TAB, "Dining", Key.TAB, "22.40");
    const typed = await app.script(`return [...document.querySelectorAll('#splits-form [name^="splits"]')].map((field) =>
      field.tagName === 'SELECT' ? field.selectedOptions[0]?.textContent : field.value);`);
    assert.deepEqual(typed, ["Groceries", "40", "Dining", "22.40"]);
    await app.waitFor(() => app.script("return !document.querySelector('#splits-form [type=submit]').disabled"), {
      message: "the parts to add up",
    });
    await app.press(Key.ENTER);
    await waitForPath("/transactions");
    const parts = await app.inPage(
      "return dbExec('SELECT budget_category_id, amount FROM transaction_splits WHERE transaction_id = ? ORDER BY amount', [args[0]]);",
      ids.market,
    );
    assert.deepEqual(parts, [
      { budget_category_id: ids.dining, amount: 22.4 },
      { budget_category_id: ids.groceries, amount: 40 },
    ]);
  });

  test("adding to a fund by keyboard, and Escape closing the withdraw dialog with the focus back on its button", async () => {
    await startAt("/sinking_funds", "#sinking-funds-page");
    await tabTo('input[aria-label="Amount to add to Holiday"]');
    await app.press("50", Key.ENTER);
    await app.waitFor(
      async () => (await row("SELECT current_amount FROM sinking_funds WHERE id = ?", ids.holiday)).current_amount === 350,
      { message: "the deposit to be stored" },
    );

    await app.waitFor(() => app.script("return Boolean(document.querySelector('#sinking-funds-page'))"), { message: "the list" });
    await tabTo(`[data-action-withdraw-fund][data-fund-id="${ids.holiday}"]`);
    await app.press(Key.ENTER);
    await waitForFocus('#withdraw-fund-form [name="amount"]', "the withdraw amount");
    await app.press(Key.ESCAPE);
    await app.waitFor(() => app.script("return !document.querySelector('[role=dialog]')"), { message: "the dialog to close" });
    await waitForFocus(`[data-action-withdraw-fund][data-fund-id="${ids.holiday}"]`, "the button that opened the dialog");
    assert.equal((await row("SELECT current_amount FROM sinking_funds WHERE id = ?", ids.holiday)).current_amount, 350);
  });
});
