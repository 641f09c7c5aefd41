import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { startApp, inPage, clearStore, go, redraw, rowTitles, budgetWithCategories, transactions, stored } from "./transactions_helpers.js";


describe("splitting a transaction over categories", () => {
  let app;
  let cats;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await clearStore(app);
    cats = await budgetWithCategories(app, "2026-12", ["Food", "Fun", "Rent"]);
    await budgetWithCategories(app, "2026-11", ["Old"]);
  });

  const openSplit = async (id) => {
    await go(app, "/transactions", "#tx-count");
    await app.asyncScript("(await import('/js/router.js')).navigate(arguments[0])", `/transactions/${id}/splits/new`);
    await app.waitFor(() => app.find("#splits-form"), { message: "the split dialog" });
  };
  const dialog = () =>
    app.script(`const form = document.getElementById('splits-form');
      return {
        rows: [...form.querySelectorAll('[data-split-form-target="row"]')].map((row) =>
          [row.querySelector('select').selectedOptions[0]?.textContent, row.querySelector('input').value]),
        options: [...form.querySelector('select').options].map((o) => o.textContent),
        remaining: form.querySelector('[data-split-form-target="remaining"]').textContent,
        color: form.querySelector('[data-split-form-target="remaining"]').className.match(/text-(green|red)/)?.[1] ?? null,
        saveEnabled: !form.querySelector('button[type="submit"]').disabled,
        subtitle: document.querySelector('#modal .sk-modal-subtitle')?.textContent,
        error: document.querySelector('#modal .sk-modal-error')?.textContent ?? null,
      };`);
  // Fills the empty rows of a fresh dialog with [category name, amount], adding rows as needed.
  const fill = async (parts) => {
    for (let i = 0; i < parts.length; i++) {
      if (i >= 2) await app.click('[data-action="click->split-form#addRow"]');
      const [name, amount] = parts[i];
      await app.script(`const select = document.querySelectorAll('#splits-form select')[arguments[0]];
        select.value = [...select.options].find((o) => o.textContent === arguments[1])?.value ?? '';`, i, name);
      const input = (await app.driver.findElements(webdriver.By.css('#splits-form input[type="number"]')))[i];
      await input.sendKeys(amount);
    }
  };
  const splitsOf = (id) =>
    inPage(app, `return (await dbExec('SELECT budget_category_id, amount FROM transaction_splits WHERE transaction_id = ? ORDER BY id', [args[0]]))
      .map((s) => [s.budget_category_id, s.amount]);`, id);

  test("the remaining text and the save button follow the amounts", async () => {
    const [id] = await transactions(app, [{ name: "POS 1", merchant_name: "Big <Store>", amount: 100 }]);
    await openSplit(id);
    const opened = await dialog();
    assert.deepEqual(opened.options, ["— Category —", "Food", "Fun", "Rent"], "only the month's categories");
    assert.equal(opened.subtitle, "Big <Store> · $100.00");
    assert.deepEqual([opened.rows.length, opened.remaining, opened.saveEnabled], [2, "", false]);

    // [amounts, remaining text, colour, save enabled]
    const cases = [
      [["60", "40"], "✓ Amounts match", "green", true],
      [["60", "30"], "$10.00 remaining", "red", false],
      [["60", "50"], "$10.00 over", "red", false],
      [["33.33", "33.33", "33.34"], "✓ Amounts match", "green", true],
    ];
    for (const [amounts, remaining, color, saveEnabled] of cases) {
      await openSplit(id);
      await fill(amounts.map((amount) => ["Food", amount]));
      const shown = await dialog();
      assert.deepEqual([shown.remaining, shown.color, shown.saveEnabled], [remaining, color, saveEnabled], amounts.join(" + "));
    }

    // Three rows: "×" removes one; with two left it does nothing.
    const remove = () => app.click('[data-action="click->split-form#removeRow"]');
    await remove();
    assert.deepEqual((await dialog()).rows.map(([, amount]) => amount), ["33.33", "33.34"]);
    await remove();
    assert.equal((await dialog()).rows.length, 2);
  });

  test("a month without categories says so in place of the rows and is created from the month before", async () => {
    const [january, october] = await transactions(app, [
      { name: "New year", amount: 50, date: "2027-01-15" },
      { name: "Autumn", amount: 20, date: "2026-10-03" },
    ]);
    const notice = () => app.script("return document.querySelector('#modal .sk-alert')?.textContent.replace(/\\s+/g, ' ').trim() ?? null");
    const openNotice = async (id) => {
      await go(app, "/transactions", "#tx-count");
      await app.asyncScript("(await import('/js/router.js')).navigate(arguments[0])", `/transactions/${id}/splits/new`);
      await app.waitFor(notice, { message: "the notice" });
      assert.equal(await app.script("return document.getElementById('splits-form')"), null, "no rows to fill");
    };

    await openNotice(january);
    assert.equal(await notice(), "No budget for January 2027 yet. Create January 2027 from December 2026");
    await app.click("#split-create-month");
    await app.waitFor(() => app.find("#splits-form"), { message: "the rows" });
    const groups = await app.script(`return [...document.querySelector('#splits-form select').children].map((child) =>
      child.tagName === 'OPTGROUP' ? [child.label, [...child.children].map((o) => o.textContent)] : child.textContent)`);
    assert.deepEqual(groups, ["— Category —", ["Everyday", ["Food", "Fun", "Rent"]]]);
    const offered = await app.script("return [...document.querySelectorAll('#splits-form select')[0].options].slice(1).map((o) => Number(o.value))");
    const january2027 = await inPage(app, "return (await m.BudgetCategory.forBudget((await m.Budget.findByMonth('2027-01')).id)).map((c) => c.id)");
    assert.deepEqual(offered, january2027, "the new month's own copies");

    // September has nothing to copy: the dialog sends the user to the budget page and goes.
    await openNotice(october);
    assert.equal(
      await notice(),
      "No budget for October 2026 yet. September 2026 has no categories to copy either. Set up October 2026 on the budget page",
    );
    await redraw(app, () => app.click("#modal [data-month-budget-link]"), "#budget-month-select");
    assert.equal(await app.path(), "/budgets/2026-10");
    assert.equal(await app.script("return document.getElementById('modal').children.length"), 0);
  });

  test("a part with a category of another month is refused and nothing is written", async () => {
    const [id] = await transactions(app, [{ amount: 100, budget_category_id: cats.Food }]);
    const old = await inPage(app, "return (await m.BudgetCategory.forBudget((await m.Budget.findByMonth('2026-11')).id))[0].id");
    await openSplit(id);
    // A dialog drawn before the month's categories changed could still offer it.
    await app.script(`document.querySelector('#splits-form select optgroup').insertAdjacentHTML('beforeend', '<option value="' + arguments[0] + '">Old</option>')`, old);
    await fill([["Old", "60"], ["Fun", "40"]]);
    await app.click('#splits-form button[type="submit"]');
    await app.waitFor(() => app.script("return document.querySelector('#modal .sk-modal-error')?.textContent"), { message: "the error" });
    assert.equal((await dialog()).error, "Only categories of December 2026 can be chosen here: “Old” is of November 2026.");
    assert.deepEqual(await splitsOf(id), []);
    assert.equal((await stored(app, id)).budget_category_id, cats.Food);
  });

  test("saving replaces the parts, clears the direct category and returns to the list", async () => {
    // [amount, parts, stored parts]
    const cases = [
      [100, [["Food", "60"], ["Fun", "40"]], [[cats.Food, 60], [cats.Fun, 40]]],
      [-25, [["Food", "10"], ["Rent", "15"]], [[cats.Food, 10], [cats.Rent, 15]]],
    ];
    for (const [amount, parts, expected] of cases) {
      const [id] = await transactions(app, [{ amount, budget_category_id: cats.Food }]);
      await inPage(app, `await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: args[1], amount: 1 }); return null;`, id, cats.Rent);
      await openSplit(id);
      await fill(parts);
      await redraw(app, () => app.click('#splits-form button[type="submit"]'));
      assert.equal(await app.path(), "/transactions");
      assert.equal(await app.script("return document.getElementById('modal').children.length"), 0);
      assert.deepEqual(await splitsOf(id), expected, String(amount));
      assert.equal((await stored(app, id)).budget_category_id, null);
    }
  });

  test("existing parts open filled in only when there are two or more", async () => {
    const [one, three] = await transactions(app, [{ name: "One" }, { name: "Three", amount: 30 }]);
    await inPage(app, `const add = (t, c, amount) => m.TransactionSplit.create({ transaction_id: t, budget_category_id: c, amount });
      await add(args[0], args[2].Food, 10);
      await add(args[1], args[2].Food, 5); await add(args[1], args[2].Fun, 10); await add(args[1], args[2].Rent, 15);
      return null;`, one, three, cats);
    await openSplit(one);
    assert.deepEqual((await dialog()).rows, [["— Category —", ""], ["— Category —", ""]]);
    await openSplit(three);
    const shown = await dialog();
    assert.deepEqual(shown.rows, [["Food", "5"], ["Fun", "10"], ["Rent", "15"]]);
    assert.deepEqual([shown.remaining, shown.saveEnabled], ["✓ Amounts match", true]);
  });

  test("a save that fails halfway, or does not add up, leaves the earlier parts and the category", async () => {
    const [id] = await transactions(app, [{ amount: 100, budget_category_id: cats.Food }]);
    await inPage(app, `await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: args[1], amount: 70 });
      await m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: args[2], amount: 30 });
      return null;`, id, cats.Fun, cats.Rent);
    const before = await splitsOf(id);

    // Not adding up, though the button was forced on: refused with the total, nothing written.
    await openSplit(id);
    await fill([["Food", "60"], ["Fun", "30"]]);
    await app.script(`document.querySelector('#splits-form button[type="submit"]').disabled = false`);
    await app.click('#splits-form button[type="submit"]');
    await app.waitFor(() => app.script("return document.querySelector('#modal .sk-modal-error')?.textContent"), { message: "the error" });
    assert.equal((await dialog()).error, "Split amounts must sum to $100.00");
    assert.deepEqual((await dialog()).rows, [["Food", "60"], ["Fun", "30"]]);

    // The second new part fails to store, after the old ones were deleted and the category cleared.
    await inPage(app, `await dbRun(\`CREATE TRIGGER e2e_fail_second_part BEFORE INSERT ON transaction_splits
      WHEN (SELECT COUNT(*) FROM transaction_splits WHERE transaction_id = NEW.transaction_id AND amount = 60) > 0
      BEGIN SELECT RAISE(ABORT, 'injected failure'); END\`); return null;`);
    try {
      await openSplit(id);
      await fill([["Food", "60"], ["Fun", "40"]]);
      await app.click('#splits-form button[type="submit"]');
      await new Promise((done) => setTimeout(done, 500)); // time for the refused save to come back
      assert.equal(await app.path(), `/transactions/${id}/splits/new`);
      assert.deepEqual(await splitsOf(id), before);
      assert.equal((await stored(app, id)).budget_category_id, cats.Food);
    } finally {
      await inPage(app, "await dbRun('DROP TRIGGER IF EXISTS e2e_fail_second_part'); return null;");
    }
  });

  test("a split transaction is decided, and each of its categories' pages lists it once by its part there", async () => {
    const [split, direct] = await transactions(app, [
      { name: "Market", amount: 100, date: "2026-12-05" },
      { name: "Cinema", amount: 12, date: "2026-12-04", budget_category_id: cats.Fun },
    ]);
    await inPage(app, `const add = (c, amount) => m.TransactionSplit.create({ transaction_id: args[0], budget_category_id: c, amount });
      await add(args[1].Food, 30); await add(args[1].Food, 30); await add(args[1].Fun, 40); return null;`, split, cats);

    await inPage(app, "await m.BudgetCategory.update(args[0], { emoji: '🍎' }); return null;", cats.Food);
    await go(app, "/transactions/unassigned");
    assert.deepEqual(await rowTitles(app), []);

    // [category, heading, titles, the split row's amount there, spent]
    const cases = [
      ["Food", "🍎 Food", ["Market"], "-$60.00", "$60.00 spent"],
      ["Fun", "Fun", ["Market", "Cinema"], "-$40.00", "$52.00 spent"],
    ];
    for (const [name, heading, titles, share, spent] of cases) {
      await go(app, `/budget_categories/${cats[name]}`);
      assert.deepEqual(await rowTitles(app), titles, name);
      assert.equal(await app.text("#tx-count"), `1–${titles.length} of ${titles.length}`, name);
      assert.equal(await app.text(`.tx-row[data-transaction-id="${split}"] .tx-amount`), share, name);
      assert.match(await app.text("#main-content"), new RegExp(spent.replace("$", "\\$")), name);
      assert.equal(await app.text("h1"), heading);
    }
    assert.ok(direct);
    const back = await app.script(`return document.querySelector('.sk-page-header a').getAttribute('data-navigate')`);
    assert.equal(back, "/budgets/2026-12");
  });

  test("a category's page pages its own rows and its split rows together in date order, live rows once each", async () => {
    // Thirty-two direct rows on even days and the 1st, split rows between them,
    // so the first page ends inside the split rows' run of dates.
    const direct = Array.from({ length: 32 }, (_, i) => ({ name: `Direct ${i}`, budget_category_id: cats.Food, date: `2026-12-${String(28 - (i % 14) * 2).padStart(2, "0")}` }));
    const ids = await transactions(app, [
      ...direct,
      { name: "Split late", date: "2026-12-27" },
      { name: "Split early", date: "2026-12-03" },
      { name: "Split gone", date: "2026-12-15", deleted_at: "2026-12-16" },
      { name: "Direct gone", date: "2026-12-15", budget_category_id: cats.Food, deleted_at: "2026-12-16" },
      { name: "Both", date: "2026-12-09", budget_category_id: cats.Food },
    ]);
    const [late, early, , , both] = ids.slice(32);
    // A row stored deleted answers no id.
    const gone = await inPage(app, `return (await dbExec("SELECT id FROM transactions WHERE name = 'Split gone'"))[0].id;`);
    await inPage(app, `for (const id of args[0]) await m.TransactionSplit.create({ transaction_id: id, budget_category_id: args[1], amount: 1 }); return null;`, [late, early, gone, both, both], cats.Food);
    const expected = await inPage(app, `return (await dbExec("SELECT name FROM transactions WHERE deleted_at IS NULL ORDER BY date DESC, id DESC")).map((r) => r.name);`);

    await go(app, `/budget_categories/${cats.Food}`);
    assert.equal(await app.text("#tx-count"), "1–30 of 35");
    await app.script("document.getElementById('scroll-sentinel').scrollIntoView()");
    await app.waitFor(() => app.text("#tx-count").then((text) => text === "1–35 of 35"), { message: "the second page" });
    assert.deepEqual(await rowTitles(app), expected);

    // The page reads the category's rows through its date index and sorts only the split rows.
    const plan = await inPage(app, `const { IN_BUDGET_CATEGORY } = await import('/js/mvc/models/transaction.js');
      return (await dbExec('EXPLAIN QUERY PLAN SELECT transactions.* FROM ' + IN_BUDGET_CATEGORY + ' ORDER BY transactions.date DESC, transactions.id DESC LIMIT 30', [1, 1, 1])).map((r) => r.detail);`);
    assert.ok(plan.includes("MERGE (UNION ALL)"), plan.join("\n"));
    assert.ok(plan.some((line) => line.includes("index_transactions_live_on_budget_category_id_and_date (budget_category_id=?)")), plan.join("\n"));
    assert.ok(!plan.some((line) => line.includes("index_transactions_on_deleted_at_and_date")), plan.join("\n"));
  });
});
