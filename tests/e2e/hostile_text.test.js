// Markup, script and layout-breaking texts in every field a user, a bank or a
// statement file fills, shown on every page that shows them: nothing may run,
// no element may come from the text, and each page's main controls stay on
// screen and clickable.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App } from "./lib/app.js";
import { HOSTILE_TEXTS, PWNED_MARKS } from "./fixtures/hostile_text.js";

// Every short text in one: the entity whose own pages and dialogs are visited.
const ALL_SHORT = HOSTILE_TEXTS.filter(({ label }) => label !== "long").map(({ text }) => text).join(" ");
const LONG = HOSTILE_TEXTS.find(({ label }) => label === "long").text;
const TEXTS = [...HOSTILE_TEXTS.map(({ text }) => text), ALL_SHORT];

/** A statement whose payees are the texts, quoted as CSV quotes them. */
function statementCsv() {
  const quote = (text) => `"${text.replaceAll('"', '""')}"`;
  const rows = TEXTS.map((text, i) => `2026-01-${String(10 + i).padStart(2, "0")},${quote(text)},-${i + 1}.25`);
  return ["Date,Description,Amount", ...rows].join("\n") + "\n";
}

// What is wrong with the drawn page, or null: a payload that ran, an element
// that came from a text, or a main control that is off screen or covered.
const PAGE_PROBLEMS = `
  const problems = [];
  if (window.__pwned !== undefined) problems.push('a payload ran: ' + window.__pwned);
  const mark = document.querySelector(arguments[0]);
  if (mark) problems.push('markup from a text: ' + mark.outerHTML.slice(0, 120));
  const reachable = (name, element) => {
    if (!element) return;
    element.scrollIntoView({ block: 'center', inline: 'nearest' });
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return problems.push(name + ' is not shown');
    if (box.left < 0 || box.right > innerWidth + 1 || box.top < 0 || box.bottom > innerHeight + 1) {
      return problems.push(name + ' is off screen: ' + JSON.stringify(box));
    }
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    if (!element.contains(hit) && !hit?.contains(element)) problems.push(name + ' is covered by ' + hit?.outerHTML.slice(0, 120));
  };
  window.scrollTo(0, 0);
  // An open dialog covers the navigation on purpose; then its own action counts.
  const dialog = document.querySelector('#modal form, #modal [role=dialog]');
  if (!dialog) reachable('the navigation', document.getElementById('app-nav'));
  const scope = dialog ? document.getElementById('modal') : document.getElementById('main-content');
  const primary = [...scope.querySelectorAll('.btn-primary, button[type=submit]')].find((el) => el.offsetParent !== null);
  reachable('the main action', primary);
  if (document.documentElement.scrollWidth > innerWidth + 1) {
    // Name where the overflow starts: the outermost elements that stick out,
    // or the innermost ones whose content spills out of them.
    const out = (el) => el.getBoundingClientRect().right > innerWidth + 1;
    const all = [...document.body.querySelectorAll('*')];
    const wide = (el) => !el.matches('input, select, textarea') && el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX === 'visible';
    const starts = [
      ...all.filter((el) => out(el) && !out(el.parentElement)),
      ...all.filter((el) => wide(el) && ![...el.children].some(wide)),
    ].slice(0, 3).map((el) => [el.tagName.toLowerCase(), ...el.classList].join('.') + ' (' + el.scrollWidth + 'px)');
    problems.push('the page scrolls sideways from ' + starts.join(', '));
  }
  window.scrollTo(0, 0);
  return problems;`;

describe("hostile text in every user-text field", () => {
  let app;
  let scratch;
  let ids;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "tallyfern-hostile-"));
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });
    // Straight through the models: what is under test is how pages draw the texts.
    ids = await app.inPage(
      `const texts = args[0];
       const { currentMonth } = await import('/slabkit/slabkit.js');
       const { replaceSplits } = await import('/js/mvc/models/transaction_split_batch.js');
       const month = currentMonth();
       const budget = await m.Budget.findOrCreateForMonth(month, 1);
       const short = (text) => (text.length > 200 ? null : text);
       const made = { month, categories: [], groups: [], transactions: [], funds: [] };
       for (const [i, text] of texts.entries()) {
         const group = await m.CategoryGroup.create({ name: text, position: i });
         const category = await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: group.id, name: text,
           emoji: short(text), planned_amount: 50 });
         const item = await m.PlaidItem.create({ user_id: 1, institution_name: text });
         const account = await m.Account.create({ plaid_item_id: item.id, plaid_account_id: 'hostile-' + i, name: text,
           official_name: text, mask: '12' + i, account_type: 'depository', subtype: 'checking', current_balance: 100 + i });
         const base = { account_id: account.id, date: month + '-05', name: text, merchant_name: text, notes: text,
           pending: 0, is_income: 0, untracked: 0 };
         const assigned = await m.Transaction.create({ ...base, amount: 10 + i, budget_category_id: category.id });
         await m.Transaction.create({ ...base, amount: 5 + i });
         await m.Transaction.create({ ...base, amount: -(100 + i), is_income: 1 });
         const split = await m.Transaction.create({ ...base, amount: 20 });
         await replaceSplits(split.id, [{ categoryId: category.id, amount: 12 }, { categoryId: category.id, amount: 8 }]);
         const fund = await m.SinkingFund.create({ user_id: 1, name: text, emoji: short(text), notes: text,
           goal_amount: 500, current_amount: 20 + i, target_date: '2030-01-01' });
         made.categories.push(category.id);
         made.groups.push(group.id);
         made.transactions.push(split.id);
         made.funds.push(fund.id);
       }
       return made;`,
      TEXTS,
    );
  });
  after(async () => {
    await app?.quit();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const problemsAt = async (where) => {
    // An image's error or an SVG's load fires a moment after drawing.
    await sleep(100);
    const problems = await app.script(PAGE_PROBLEMS, PWNED_MARKS);
    if (problems.length) await app.windowShot(`hostile-${where.replace(/[^a-z0-9]+/gi, "_").slice(0, 60)}`);
    return problems;
  };

  test("a statement whose payees are the texts previews and imports as plain text", async () => {
    const file = join(scratch, "hostile.csv");
    writeFileSync(file, statementCsv());
    await app.visit("/imports/new", "#import-file");
    await (await app.find("#import-file")).sendKeys(file);
    await app.waitFor(() => app.script("return Boolean(document.getElementById('import-preview'))"), { message: "the preview" });
    assert.deepEqual(await problemsAt("import preview"), []);
    const shown = await app.script("return [...document.querySelectorAll('#import-preview .import-row')].map((row) => row.textContent)");
    for (const text of TEXTS) assert.ok(shown.some((row) => row.includes(text.slice(0, 40))), `previewed: ${text.slice(0, 60)}`);
    await app.click("#import-submit");
    await app.waitFor(() => app.script("return Boolean(document.getElementById('import-result'))"), { message: "the import" });
    assert.deepEqual(await problemsAt("import result"), []);
  });

  test("no page or dialog that shows the texts runs them or loses its controls", async () => {
    const pages = [
      ["/", "#main-content h1"],
      [`/budgets/${ids.month}`, "#budget-month-select"],
      ["/transactions", "#tx-count"],
      [`/transactions?search=${encodeURIComponent(ALL_SHORT)}`, "#tx-count"],
      ["/transactions/unassigned", "#main-content h1"],
      ["/transactions/new", "#new-transaction-form"],
      ["/reports", "#report-month-picker"],
      [`/reports?month=${ids.month}`, "#report-month-picker"],
      ["/sinking_funds", "#sinking-funds-page"],
      ["/accounts", "#accounts-page"],
      ["/data", "#main-content h1"],
      ["/imports/new", "#import-file"],
      ["/budget_categories/new", "#new-category-form"],
    ];
    // The pages and dialogs of one record: the one holding every short text and the long one.
    for (const index of [ids.categories.length - 1, HOSTILE_TEXTS.findIndex(({ label }) => label === "long")]) {
      pages.push(
        [`/budget_categories/${ids.categories[index]}`, "#main-content h1"],
        [`/budget_categories/${ids.categories[index]}/edit`, "#edit-category-form"],
        [`/category_groups/${ids.groups[index]}/edit`, "#edit-group-form"],
        [`/transactions/${ids.transactions[index]}/splits/new`, "#splits-form"],
        [`/sinking_funds/${ids.funds[index]}`, "#main-content h1"],
        [`/sinking_funds/${ids.funds[index]}/edit`, "#edit-fund-form"],
      );
    }

    const found = {};
    for (const [path, ready] of pages) {
      await app.visit(path, ready);
      const problems = await problemsAt(path);
      if (problems.length) found[path] = problems;
    }
    // The budget page's income dialog lists the income transactions.
    await app.visit(`/budgets/${ids.month}`, "#income-modal-btn");
    await app.click("#income-modal-btn");
    await app.waitFor(() => app.script("return document.getElementById('modal').childElementCount > 0"), { message: "the income dialog" });
    const income = await problemsAt("income dialog");
    if (income.length) found["income dialog"] = income;
    assert.deepEqual(found, {});
  });

  test("the texts show as they were written", async () => {
    await app.visit("/sinking_funds", "#sinking-funds-page");
    const headings = await app.script("return [...document.querySelectorAll('#sinking-funds-page h2')].map((h) => h.textContent)");
    for (const text of TEXTS) assert.ok(headings.some((heading) => heading.includes(text)), `fund heading: ${text.slice(0, 60)}`);
  });
});
