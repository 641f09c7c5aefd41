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

  test("in a narrow window choosing a section closes the stacked menu: Enter on its link, or its shortcut", async () => {
    await resize(700, 500);
    try {
      const menuOpen = () =>
        app.script(`return [!document.querySelector('[data-nav-target=menu]').classList.contains('hidden'),
          document.querySelector('#app-nav button[aria-label=Menu]').getAttribute('aria-expanded')];`);
      // [how the section is chosen in the open menu, the path it opens]
      const choices = [
        ["Enter on Budget", async () => {
          await tabTo('[data-nav-target=menu] a[href="/budgets"]', { limit: 4 });
          await app.press(Key.ENTER);
        }, "/budgets/"],
        ["Enter on Data", async () => {
          await tabTo('[data-nav-target=menu] a[href="/data"]', { limit: 12 });
          await app.press(Key.ENTER);
        }, "/data"],
        ["Ctrl+4", () => app.pressWith(Key.CONTROL, "4"), "/accounts"],
      ];
      for (const [how, choose, path] of choices) {
        await startAt("/", "#main-content h1");
        await tabTo("#app-nav button[aria-label=Menu]", { back: true, limit: 20 });
        await app.press(Key.ENTER);
        assert.deepEqual(await menuOpen(), [true, "true"], `${how}: open`);
        await choose();
        await app.waitFor(async () => (await app.path()).startsWith(path) && (await app.focusIs("#main-content")), {
          message: `${how} opening ${path} with the focus in it`,
        });
        assert.deepEqual(await menuOpen(), [false, "false"], `${how}: the menu closed`);
      }
      // Tab goes on into the section, not back into the closed menu.
      await app.press(Key.TAB);
      assert.equal(await app.script("return document.getElementById('main-content').contains(document.activeElement)"), true);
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

  test("in a narrow window a category's ⋯ sheet changes the planned amount, opens Edit and deletes, by keyboard alone", async () => {
    await resize(700, 500);
    try {
      const rowCss = `#budget_category_${ids.groceries}`;
      const more = `${rowCss} [data-budget-category-target="actions"]`;
      const field = '#budget-category-sheet-form input[name="planned_amount"]';
      const sheetOpen = () => app.script("return Boolean(document.querySelector('#modal [role=dialog]'))");
      const left = () => app.script("return document.querySelector(arguments[0]).textContent", `${rowCss} [data-budget-category-target="left"]`);
      const openSheet = async () => {
        await app.press(Key.ENTER);
        await waitForFocus(field, "the sheet's planned amount");
      };
      await startAt(`/budgets/${ids.month}`, "#budget-month-select");
      await tabTo(more);

      // Typing replaces the amount; Enter saves it, closes the sheet and gives the focus back to ⋯.
      const leftBefore = await left();
      await openSheet();
      await app.press("320", Key.ENTER);
      await app.waitFor(async () => !(await sheetOpen()), { message: "the sheet to close on Enter" });
      await waitForFocus(more, "⋯ after saving");
      await app.waitFor(
        async () => (await row("SELECT planned_amount FROM budget_categories WHERE id = ?", ids.groceries)).planned_amount === 320,
        { message: "the planned amount to be stored" },
      );
      assert.notEqual(await left(), leftBefore, "the row's left amount follows the new plan");

      // Escape closes it without saving.
      await openSheet();
      await app.press("1", Key.ESCAPE);
      await app.waitFor(async () => !(await sheetOpen()), { message: "the sheet to close on Escape" });
      await waitForFocus(more, "⋯ after Escape");
      assert.equal((await row("SELECT planned_amount FROM budget_categories WHERE id = ?", ids.groceries)).planned_amount, 320);

      // Delete asks; Cancel keeps the category and the sheet, Ok removes it.
      await openSheet();
      await tabTo("#budget-category-sheet-delete", { limit: 4 });
      await app.press(Key.ENTER);
      assert.equal((await app.dialog()).message, "Delete Groceries?");
      await app.answerDialog("cancel");
      await waitForFocus("#budget-category-sheet-delete", "Delete after Cancel");
      await app.press(Key.ENTER);
      await app.dialog();
      await app.answerDialog("ok");
      await app.waitFor(() => app.script("return !document.querySelector(arguments[0]) && !document.querySelector('#modal [role=dialog]')", rowCss),
        { message: "the row and its sheet gone" });
      assert.equal(await row("SELECT id FROM budget_categories WHERE id = ?", ids.groceries), null);

      // Edit opens the category's edit page with its name field focused.
      await tabTo(`#budget_category_${ids.dining} [data-budget-category-target="actions"]`);
      await openSheet();
      await tabTo('#modal a[data-navigate$="/edit"]', { limit: 3 });
      await app.press(Key.ENTER);
      await waitForPath(`/budget_categories/${ids.dining}/edit`);
      await waitForFocus('#edit-category-form [name="name"]', "the edit page's name");
      assert.equal(await sheetOpen(), false);
    } finally {
      await resize(1200, 800);
    }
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
