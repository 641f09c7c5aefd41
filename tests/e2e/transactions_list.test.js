import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { MAX_ROWS } from "../../client/public/js/mvc/list_window.js";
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
} from "./transactions_helpers.js";

describe("the transaction list, its filters and paging", () => {
  let app;
  before(async () => {
    app = await startApp();
    await app.resize(1200, 800); // the window's own size, so 30 rows reach below the fold
  });
  after(() => app?.quit());
  beforeEach(() => clearStore(app));

  const has = (css) => app.script("return Boolean(document.querySelector(arguments[0]))", css);
  const scrollToSentinel = () =>
    app.driver.executeScript("document.getElementById('scroll-sentinel').scrollIntoView({ block: 'end' })");

  test("an empty store shows no results and nothing to act on", async () => {
    await bankAccount(app, "Cash", { institution_id: "cash" }); // the cash pseudo-connection is no bank
    await go(app, "/transactions");
    assert.equal(await app.text("#tx-count"), "No results");
    assert.equal(await app.text("#transactions-list"), "No transactions found.");
    for (const css of ["#scroll-sentinel", ".sk-badge-link", '[data-controller="plaid-sync"]']) {
      assert.equal(await has(css), false, css);
    }
    await go(app, "/transactions/unassigned");
    assert.equal(await app.text("#transactions-list"), "No unassigned transactions.");
  });

  test("thirty rows fit one page; the thirty-first arrives by scrolling, on the list and on the category page", async () => {
    for (const page of ["list", "category"]) {
      await clearStore(app);
      const { Food } = await budgetWithCategories(app, "2026-12", ["Food"]);
      const attrs = page === "category" ? { budget_category_id: Food } : {};
      const path = page === "category" ? `/budget_categories/${Food}` : "/transactions";
      await transactions(app, Array.from({ length: 30 }, (_, i) => ({ ...attrs, name: `Row ${i + 1}`, date: `2026-12-${String(i + 1).padStart(2, "0")}` })));

      await go(app, path);
      assert.equal(await app.text("#tx-count"), "1–30 of 30", page);
      assert.equal(await has("#scroll-sentinel"), false, page);

      await transactions(app, [{ ...attrs, name: "Oldest", date: "2026-11-30" }]);
      await go(app, path);
      assert.equal(await app.text("#tx-count"), "1–30 of 31", page);
      assert.equal((await rowTitles(app)).length, 30, page);
      await scrollToSentinel();
      await app.waitFor(() => app.text("#tx-count").then((text) => text === "1–31 of 31"), { message: "the last page" });
      const titles = await rowTitles(app);
      assert.equal(titles.length, 31, page);
      assert.equal(titles.at(-1), "Oldest", page);
      assert.equal(await has("#scroll-sentinel"), false, page);
    }
  });

  test("filters narrow the list, alone and combined, and the badge counts every unassigned row", async () => {
    const checking = await bankAccount(app, "Checking");
    const savings = await bankAccount(app, "Savings");
    const { Food } = await budgetWithCategories(app, "2026-12", ["Food"]);
    await transactions(app, [
      { name: "Coffee Shop", date: "2026-12-01", account_id: checking },
      { name: "POS 4411", merchant_name: "Grocery_Mart", date: "2026-12-31", account_id: savings, budget_category_id: Food },
      { name: "Rent", date: "2027-01-01", account_id: checking },
      { name: "Salary", date: "2026-11-30", account_id: checking, is_income: 1, amount: -900 },
      { name: "100% Juice", date: "2026-12-15", account_id: savings },
      { name: "Coffee refund", date: "2026-12-20", account_id: checking, deleted_at: "2026-12-21T00:00:00.000Z" },
    ]);

    const cases = [
      ["no filter: every row but the deleted one", "", ["Rent", "Grocery_Mart", "100% Juice", "Coffee Shop", "Salary"]],
      ["December only", `month=2026-12`, ["Grocery_Mart", "100% Juice", "Coffee Shop"]],
      ["one account", `account_id=${savings}`, ["Grocery_Mart", "100% Juice"]],
      ["an account id read by its leading digits", `account_id=${savings}x`, ["Grocery_Mart", "100% Juice"]],
      ["an account id without digits", `account_id=x${savings}`, []],
      ["name in another case", `q=COFFEE`, ["Coffee Shop"]],
      ["merchant name", `q=grocery`, ["Grocery_Mart"]],
      ["% as a wildcard", `q=${encodeURIComponent("f%s")}`, ["Coffee Shop"]],
      ["_ as a wildcard", `q=1_0`, ["100% Juice"]],
      ["unassigned only", `unassigned=1`, ["Rent", "100% Juice", "Coffee Shop"]],
      ["all combined", `month=2026-12&account_id=${checking}&q=shop&unassigned=1`, ["Coffee Shop"]],
    ];
    for (const [name, query, expected] of cases) {
      await go(app, query ? `/transactions?${query}` : "/transactions");
      assert.deepEqual(await rowTitles(app), expected, name);
      assert.equal(await app.text("#tx-count"), expected.length ? `1–${expected.length} of ${expected.length}` : "No results", name);
      assert.equal(await app.text(".sk-badge-link"), "3 unassigned", name);
    }

    // The form shows the filters it was drawn with, and submitting it empty leaves no "?".
    await go(app, `/transactions?month=2026-12&account_id=${savings}&q=juice&unassigned=1`);
    const form = await app.script(`const f = document.getElementById('tx-filter-form');
      return [f.month.value, f.account_id.value, f.q.value, document.getElementById('filter-unassigned').checked]`);
    assert.deepEqual(form, ["2026-12", String(savings), "juice", true]);
    await go(app, `/transactions?account_id=${savings}&q=juice&unassigned=1`);
    await app.script(`const f = document.getElementById('tx-filter-form'); f.account_id.value = ''; f.q.value = '';`);
    await redraw(app, () => app.click("#filter-unassigned"));
    assert.equal(await app.path(), "/transactions");
  });

  test("rows show what they are: title, signed amount, looks, moved date, account and category choices", async () => {
    const checking = await bankAccount(app, "Checking <main>");
    const dec = await budgetWithCategories(app, "2026-12", ["Food", "<b>Fun</b>"]);
    await budgetWithCategories(app, "2026-11", ["Old"]);
    const [refund, pending, transfer, income, elsewhere] = await transactions(app, [
      { name: "Refund", amount: -25, account_id: checking, budget_category_id: dec.Food, original_date: "2026-12-01" },
      { name: "Pending <i>buy</i>", amount: 12, pending: 1, account_id: checking },
      { name: "Move", amount: 0, untracked: 1, is_income: 1, account_id: checking },
      { name: "Pay", amount: -100, is_income: 1, account_id: checking },
      { name: "Old month", amount: 5, date: "2026-11-02", account_id: checking, budget_category_id: dec.Food },
    ]);
    await go(app, "/transactions");
    // A row shows its category on a button until it is used.
    const untouched = await app.script(`return [...document.querySelectorAll('.tx-row [data-category-choice]')].map((button) =>
      [button.textContent, button.getAttribute('aria-label')]).concat(document.querySelectorAll('.tx-row select').length)`);
    assert.deepEqual(untouched, [
      ["— Unassigned —", "Category: — Unassigned —"],
      ["Food", "Category: Food"],
      ["Food · December 2026", "Category: Food · December 2026"],
      0,
    ]);
    // The focus puts the select in the button's place and moves on to it;
    // so does the pointer coming over the row, before any press.
    const focused = await app.script(`for (const button of document.querySelectorAll('.tx-row [data-category-choice]')) {
        if (button.closest('.tx-row').dataset.transactionId === String(arguments[0])) button.focus();
        else button.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
      }
      const e = document.activeElement;
      return [e.tagName, e.getAttribute('aria-label'), e.closest('.tx-row')?.dataset.transactionId, e.value];`, refund);
    assert.deepEqual(focused, ["SELECT", "Category", String(refund), String(dec.Food)]);
    const rows = await app.script(`return Object.fromEntries([...document.querySelectorAll('.tx-row')].map((row) => {
      const area = row.querySelector('.tx-assign');
      return [row.dataset.transactionId, {
        title: row.querySelector('.truncate').textContent,
        detail: row.querySelector('.text-xs').innerText.replace(/\\s+/g, ' ').trim(),
        amount: [row.querySelector('.tx-amount').textContent, row.querySelector('.tx-amount').className.includes('green') ? 'green' : 'red'],
        classes: row.className,
        label: area.querySelector('span')?.textContent ?? null,
        options: [...area.querySelectorAll('option')].map((o) => (o.defaultSelected ? '*' : '') + o.textContent),
        controls: [...area.querySelectorAll('button, a')].map((b) => b.textContent),
      }];
    }))`);

    assert.deepEqual(rows[refund], {
      ...rows[refund],
      title: "Refund",
      detail: "✎ Dec 10, 2026 (moved) · Checking <main>",
      amount: ["+$25.00", "green"],
      options: ["— Unassigned —", "<b>Fun</b>", "*Food"], // binary name order
      controls: ["+ Income", "↔ Transfer", "Split", "Edit"],
    });
    assert.equal(rows[pending].title, "Pending <i>buy</i>");
    assert.equal(rows[pending].detail, "✎ Dec 10, 2026 · Checking <main> · Pending");
    assert.deepEqual(rows[pending].amount, ["-$12.00", "red"]);
    assert.match(rows[pending].classes, /opacity-60/);
    // A row marked both ways shows as a transfer.
    assert.deepEqual([rows[transfer].label, rows[transfer].controls, rows[transfer].amount], ["↔ Transfer", ["Unmark", "Edit"], ["+$0.00", "green"]]);
    assert.match(rows[transfer].classes, /bg-gray-100/);
    assert.deepEqual([rows[income].label, rows[income].controls], ["Income", ["Unmark", "Edit"]]);
    assert.match(rows[income].classes, /bg-yellow-50/);
    // Assigned to a category of another month: that one named with its month and kept, then its own month's choices.
    assert.deepEqual(rows[elsewhere].options, ["— Unassigned —", "*Food · December 2026", "Old"]);
    assert.equal(await app.script("return document.querySelector('#transactions-list b, #transactions-list i')"), null);
  });

  test("later pages continue after the last row shown: ties on one date, rows stored or removed meanwhile, new months' choices", async () => {
    const { Old } = await budgetWithCategories(app, "2026-11", ["Old"]);
    const rows = [
      ...Array.from({ length: 40 }, (_, i) => ({ name: `Tie ${String(i + 1).padStart(2, "0")}`, date: "2026-12-10" })),
      ...Array.from({ length: 25 }, (_, i) => ({ name: `Nov ${String(i + 1).padStart(2, "0")}`, date: `2026-11-${String(i + 1).padStart(2, "0")}` })),
    ];
    const ids = await transactions(app, rows);
    await inPage(app, "await m.Transaction.update(args[0], { budget_category_id: args[1] }); return null;", ids.at(-1), Old);
    // Newest date first, then the most recently stored row first.
    const expected = [...rows.slice(0, 40).reverse(), ...rows.slice(40).reverse()].map((row) => row.name);

    await go(app, "/transactions");
    assert.deepEqual(await rowTitles(app), expected.slice(0, 30));
    // A row stored at the top, then a shown row removed: neither repeats nor skips a row further down.
    const scrollTo = async (count) => {
      await scrollToSentinel();
      await app.waitFor(() => app.text("#tx-count").then((text) => text === count), { message: count });
    };
    await transactions(app, [{ name: "Newest", date: "2026-12-31" }]);
    await scrollTo("1–60 of 65");
    await inPage(app, "await m.Transaction.update(args[0], { deleted_at: '2026-12-31T00:00:00.000Z' }); return null;", ids[39]);
    await scrollTo("1–65 of 65");
    assert.deepEqual(await rowTitles(app), expected);
    assert.equal(await has("#scroll-sentinel"), false);

    // The November rows came with November's choices.
    const novemberChoices = await app.script(`const row = document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]');
      row.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
      return [...row.querySelector('select').options].map((o) => (o.selected ? '*' : '') + o.textContent);`, ids.at(-1));
    assert.deepEqual(novemberChoices, ["— Unassigned —", "*Old"]);
  });

  test("a page read ahead of the reader comes in a few rows at a time, in order, with the count line following", async () => {
    const rows = Array.from({ length: 65 }, (_, i) => ({ name: `Row ${String(i + 1).padStart(2, "0")}`, date: "2026-12-10" }));
    await transactions(app, rows);
    const expected = rows.map((row) => row.name).reverse();
    await go(app, "/transactions");
    // The sentinel just below the window: near enough to read on, not yet seen.
    const counts = await app.asyncScript(`const count = document.getElementById('tx-count');
      const seen = [];
      const page = new Promise((resolve) => new MutationObserver(() => {
        seen.push(count.textContent);
        if (count.textContent.startsWith('1–60')) resolve(seen);
      }).observe(count, { childList: true, characterData: true, subtree: true }));
      const sentinel = document.getElementById('scroll-sentinel');
      window.scrollBy(0, sentinel.getBoundingClientRect().top - window.innerHeight - 100);
      return page;`);
    assert.deepEqual(counts, ["1–35 of 65", "1–40 of 65", "1–45 of 65", "1–50 of 65", "1–55 of 65", "1–60 of 65"]);
    assert.deepEqual(await rowTitles(app), expected.slice(0, 60));
  });

  test("a long list keeps only the pages near the view, and brings the others back in order on the way up and down", async () => {
    await inPage(app, `await dbRun(\`WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 400)
      INSERT INTO transactions (account_id, name, amount, date, pending, is_income, untracked)
      SELECT 1, 'Row ' || printf('%03d', n), 10, '2026-12-10', 0, 0, 0 FROM seq\`); return null;`);
    const expected = Array.from({ length: 400 }, (_, i) => `Row ${String(400 - i).padStart(3, "0")}`);
    const shown = () =>
      app.script(`const list = document.getElementById('transactions-list');
        return { above: Number(list.dataset.rowsAbove ?? 0), titles: [...list.querySelectorAll('.tx-row .truncate')].map((t) => t.textContent),
          spacers: Object.fromEntries([...document.querySelectorAll('[data-list-spacer]')].map((s) => [s.dataset.listSpacer, s.getBoundingClientRect().height > 0])) };`);
    // The rows in the page are always one unbroken run of the list, in order.
    const assertRun = ({ above, titles }) => assert.deepEqual(titles, expected.slice(above, above + titles.length));
    const scrollUntil = async (to, done, message) => {
      await app.waitFor(async () => {
        await app.script(to === "top" ? "window.scrollTo(0, 0)" : "window.scrollTo(0, document.documentElement.scrollHeight)");
        return done(await shown());
      }, { timeout: 60000, interval: 200, message });
    };

    await go(app, "/transactions");
    await scrollUntil("bottom", (now) => now.above + now.titles.length >= 360, "twelve pages");
    let now = await shown();
    assert.ok(now.titles.length <= MAX_ROWS && now.above >= 60, `${now.titles.length} rows shown, ${now.above} above`);
    assert.deepEqual(now.spacers, { above: true, below: false });
    assertRun(now);

    // Rows going out above leave the rows still shown exactly where they were.
    const last = await app.script("return document.getElementById('transactions-list').lastElementChild.dataset.transactionId");
    const place = () => app.script(`const row = document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]');
      return row.getBoundingClientRect().top + window.scrollY;`, last);
    const before = await place();
    const aboveBefore = now.above;
    await scrollUntil("bottom", (now) => now.above >= aboveBefore + 30, "rows out above");
    assert.equal(await place(), before);

    await scrollUntil("top", (now) => now.above === 0, "the first rows again");
    now = await shown();
    assertRun(now);
    assert.ok(now.titles.length <= MAX_ROWS);
    // With no rows out above, no spacer there either: the first row has no rule over it.
    assert.deepEqual(now.spacers, { below: true });

    await scrollUntil("bottom", (now) => now.above + now.titles.length === 400, "the last rows");
    now = await shown();
    assertRun(now);
    assert.equal(await app.text("#tx-count"), "1–400 of 400");
    assert.equal(await has("#scroll-sentinel"), false);
  });

  test("rows of a month without a budget say so, and its notice creates the month from the one before", async () => {
    await budgetWithCategories(app, "2026-10", ["Rent", "Food"]);
    const [dec, nov] = await transactions(app, [
      { name: "Dec one", date: "2026-12-02" },
      { name: "Nov one", date: "2026-11-03" },
      { name: "Nov two", date: "2026-11-20" },
      { name: "Oct one", date: "2026-10-05" },
    ]);
    const choices = () => app.script(`return Object.fromEntries([...document.querySelectorAll('.tx-row')].map((row) => {
      const control = row.querySelector('.tx-assign').firstElementChild;
      return [row.querySelector('.truncate').textContent, control.textContent];
    }))`);
    const noticeOf = (id) => app.script(`const row = document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]');
      return row.querySelector('.sk-alert')?.innerText.replace(/\\s+/g, ' ').trim() ?? null;`, id);
    const open = (id) => app.click(`.tx-row[data-transaction-id="${id}"] [data-month-without-budget]`);

    for (const path of ["/transactions/unassigned", "/transactions"]) {
      await go(app, path);
      assert.deepEqual(await choices(), {
        "Dec one": "No Dec 2026 budget…",
        "Nov one": "No Nov 2026 budget…",
        "Nov two": "No Nov 2026 budget…",
        "Oct one": "— Unassigned —",
      }, path);
    }
    // One notice per month, in the page's templates; the pointer over such a row opens no select.
    assert.deepEqual(await app.script("return [...document.querySelectorAll('template[data-month-notice]')].map((t) => t.dataset.monthNotice)"),
      ["2026-12", "2026-11"]);
    await app.script(`document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]').dispatchEvent(new PointerEvent('pointerover', { bubbles: true }))`, nov);
    assert.equal(await has(`.tx-row[data-transaction-id="${nov}"] select`), false);

    await open(dec);
    assert.equal(await noticeOf(dec),
      "No budget for December 2026 yet. November 2026 has no categories to copy either. Set up December 2026 on the budget page");
    await open(nov);
    assert.equal(await noticeOf(nov), "No budget for November 2026 yet. Create November 2026 from October 2026");
    assert.equal(await app.focusIs(`.tx-row[data-transaction-id="${nov}"] [data-create-month="2026-11"]`), true);
    for (const [width, height, name] of [[1200, 800, "transactions-month-without-budget"], [700, 500, "transactions-month-without-budget-narrow"]]) {
      await app.resize(width, height);
      await app.windowShot(name);
    }
    await app.resize(1200, 800);

    await redraw(app, () => app.click(`[data-create-month="2026-11"]`));
    const november = await inPage(app, `const b = await m.Budget.findByMonth('2026-11');
      return (await m.BudgetCategory.forBudget(b.id)).map((c) => c.name);`);
    assert.deepEqual(november, ["Food", "Rent"]);
    const after = await choices();
    assert.deepEqual([after["Nov one"], after["Dec one"]], ["— Unassigned —", "No Dec 2026 budget…"]);
    const offered = await app.script(`const row = document.querySelector('.tx-row[data-transaction-id="' + arguments[0] + '"]');
      row.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
      return [...row.querySelector('select').options].map((o) => o.textContent);`, nov);
    assert.deepEqual(offered, ["— Unassigned —", "Food", "Rent"]);
    await open(dec);
    assert.equal(await noticeOf(dec), "No budget for December 2026 yet. Create December 2026 from November 2026");
  });

  test("a month without a budget costs the list the same reads however many of its rows are shown", async () => {
    const selects = async () => {
      await app.script(`window.__selects = 0;
        import('/js/vendor/shell-bindings.js').then(({ SqlDatabase }) => {
          window.__select ??= SqlDatabase.prototype.select;
          SqlDatabase.prototype.select = function (...call) { window.__selects++; return window.__select.apply(this, call); };
        });`);
      await app.waitFor(() => app.script("return window.__select !== undefined"), { message: "counting" });
      await app.script("window.__selects = 0");
      await go(app, "/transactions");
      return app.script("return window.__selects");
    };
    try {
      await transactions(app, [{ name: "One", date: "2026-11-03" }, { name: "Two", date: "2026-11-04" }]);
      const few = await selects();
      await transactions(app, Array.from({ length: 25 }, (_, i) => ({ name: `More ${i}`, date: "2026-11-05" })));
      assert.equal(await selects(), few);
      assert.equal((await rowTitles(app)).length, 27);
    } finally {
      await app.script("if (window.__select) import('/js/vendor/shell-bindings.js').then(({ SqlDatabase }) => { SqlDatabase.prototype.select = window.__select; })");
    }
  });

  test("the Sync block lists only bank connections, and the badge leads to the queue", async () => {
    await inPage(app, `await m.PlaidItem.create({ user_id: 1, institution_name: 'Cash', institution_id: 'cash' });
      await m.PlaidItem.create({ user_id: 1, institution_name: 'B', proxy_external_id: 'ext-"2"', cursor: 'c2' });
      await m.PlaidItem.create({ user_id: 1, institution_name: 'A', proxy_external_id: 'ext-1', cursor: null });
      return null;`);
    await transactions(app, [{ name: "Lunch" }]);
    await go(app, "/transactions");
    const items = await app.script(`return JSON.parse(document.querySelector('[data-controller="plaid-sync"]').dataset.plaidSyncItemsValue)`);
    assert.deepEqual(items, [
      { proxy_external_id: "ext-1", cursor: null },
      { proxy_external_id: 'ext-"2"', cursor: "c2" },
    ]);
    assert.equal(await app.text('[data-controller="plaid-sync"] button'), "Sync");
    await redraw(app, () => app.click(".sk-badge-link"));
    assert.equal(await app.path(), "/transactions/unassigned");
    assert.deepEqual(await rowTitles(app), ["Lunch"]);
    assert.equal(await has("#tx-filter-form"), false);
  });
});
