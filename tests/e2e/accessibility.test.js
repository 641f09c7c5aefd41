// Every page and dialog checked by axe-core at a wide and a narrow window size,
// with a store that gives each page something to show. Violations of impact
// serious or critical fail; each is printed with its rule, target and summary.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { App } from "./lib/app.js";
import { populateStore } from "./lib/populated_store.js";

// The checker comes from the test's own packages and is put into the page by
// the driver; the app's assets never carry it.
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const SIZES = [
  [1200, 800],
  [700, 500],
];

const SYNC_FROM_DATE = `Promise.all([import('/js/mvc/controllers/application_controller.js'),
  import('/js/mvc/views/accounts/sync_from_date_modal.js')])
  .then(([base, view]) => new base.ApplicationController().renderModal(view.syncFromDateModal('2026-01-01')))`;

// Leftovers of the previous page: a confirmation layer sits outside the modal
// host; the stacked menu is closed in case a step left it open.
const RESET = `document.querySelectorAll('.capability-confirm').forEach((layer) => layer.remove());
  document.querySelector('[data-nav-target=menu]')?.classList.add('hidden');`;

// [name, path, selector the drawn page shows, how to open a dialog (or the selection bar) on it (a script) or null]
const pages = (ids) => [
  ["dashboard", "/", "#main-content h1", null],
  ["budget", `/budgets/${ids.month}`, "#budget-month-select", null],
  ["budget income dialog", `/budgets/${ids.month}`, "#income-modal-btn", "document.getElementById('income-modal-btn').click()"],
  ["move money dialog", `/budgets/${ids.month}`, "#budget-month-select", `document.querySelector('#budget_category_${ids.groceries} [data-money-move-target="move"]').click()`],
  // Dining is overspent: 75.25 + 40 spent of 50 planned.
  ["cover overspending dialog", `/budgets/${ids.month}`, "#budget-month-select", `document.querySelector('#budget_category_${ids.dining} [data-money-move-target="cover"]').click()`],
  ["budget category sheet", `/budgets/${ids.month}`, "#budget-month-select", `document.querySelector('#budget_category_${ids.groceries} [data-budget-category-target="actions"]').click()`],
  ["transactions", "/transactions", "#tx-count", null],
  ["move date dialog", "/transactions", "#tx-count", "document.querySelector('#transactions-list button[aria-label=\"Move date\"]').click()"],
  ["edit transaction dialog", "/transactions", "#tx-count", "document.querySelector('#transactions-list button[data-edit-transaction]').click()"],
  ["deleted transactions", "/transactions?deleted=1", "#tx-count", null],
  ["selection bar", "/transactions", "#tx-count", "document.querySelector('#transactions-list input[data-select-transaction]').click()"],
  ["unassigned queue", "/transactions/unassigned", "#tx-count", null],
  ["merchant rules", "/rules", "#rules-list", null],
  ["edit merchant rule", `/rules/${ids.rule}/edit`, "#rule-form", null],
  ["scheduled", "/scheduled", "#schedules-list", null],
  ["new schedule", "/scheduled/new", "#schedule-form", null],
  ["edit schedule", `/scheduled/${ids.schedule}/edit`, "#schedule-form", null],
  ["unassigned queue with dates to approve", "/transactions/unassigned", "#awaiting-approval", null],
  ["new transaction", "/transactions/new", "#new-transaction-form", null],
  ["split dialog", `/transactions/${ids.market}/splits/new`, "#splits-form", null],
  ["new category dialog", `/budget_categories/new?month=${ids.month}`, "#modal form", null],
  ["edit category", `/budget_categories/${ids.groceries}/edit`, "#main-content form", null],
  ["category transactions", `/budget_categories/${ids.groceries}`, "#main-content h1", null],
  ["new group dialog", "/category_groups/new", "#modal form", null],
  ["edit group", `/category_groups/${ids.everyday}/edit`, "#main-content form", null],
  ["accounts", "/accounts", "#main-content h1", null],
  // Sync controls show only for banks the backend knows, so this dialog is drawn as the sync control draws it.
  ["sync from date dialog", "/accounts", "#main-content h1", SYNC_FROM_DATE],
  ["account", `/accounts/${ids.account}`, "#main-content h1", null],
  ["reconcile", `/accounts/${ids.account}/reconcile`, "#reconcile-page", null],
  ["one account's list with its running balance", `/transactions?account_id=${ids.account}`, ".tx-running-balance", null],
  ["sinking funds", "/sinking_funds", "#sinking-funds-page", null],
  ["withdraw dialog", "/sinking_funds", "#sinking-funds-page", "document.querySelector('[data-action-withdraw-fund]').click()"],
  ["new sinking fund", "/sinking_funds/new", "#main-content form", null],
  ["sinking fund", `/sinking_funds/${ids.holiday}`, "#main-content h1", null],
  ["edit sinking fund", `/sinking_funds/${ids.holiday}/edit`, "#main-content form", null],
  ["reports", "/reports", "#main-content canvas", null],
  ["bank link", "/banks/link", "#main-content h1", null],
  ["import", "/imports/new", "#main-content h1", null],
  ["data", "/data", "#main-content h1", null],
  ["billing", "/billing", "#main-content h1", null],
  ["confirmation dialog", "/billing", "#main-content h1", "import('/js/capability_confirm.js').then((c) => c.confirmTopUp(2500))"],
  ["not found", "/terms", "#main-content p", null],
  ["stacked menu", "/", "#main-content h1", "document.querySelector('#app-nav button[aria-label=Menu]').click()"],
];

// The window takes its new size a moment after the request.
async function resize(app, width, height) {
  await app.resize(width, height);
  await app.waitFor(async () => Math.abs((await app.innerSize()).width - width) <= 16, { message: `a window ${width} wide` });
}

function describeViolations(violations) {
  return violations
    .map((v) => `${v.id} (${v.impact}): ${v.help}\n` + v.nodes.map((n) => `    ${n.target.join(" ")}: ${n.summary}`).join("\n"))
    .join("\n");
}

/** Runs axe on the whole document and answers the serious and critical violations. */
async function seriousViolations(app) {
  if (!(await app.script("return Boolean(window.axe)"))) await app.script(AXE_SOURCE);
  const result = await app.asyncScript(
    `const { violations } = await axe.run(document, { resultTypes: ["violations"] });
     return violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => ({
       id: v.id, impact: v.impact, help: v.help,
       nodes: v.nodes.map((n) => ({ target: n.target.map(String), summary: n.failureSummary })),
     }));`,
  );
  if (result?.error) throw new Error(`axe failed: ${result.error}`);
  return result;
}

describe("accessibility of every page and dialog", () => {
  let app;
  let ids;

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
    ids = await populateStore(app);
    // A schedule, so the accounts page and the dashboard draw a balance forecast.
    await app.inPage(
      "await dbRun(\"INSERT INTO schedules (name, amount, account_id, frequency, interval, start_date, entered_from) VALUES ('Rent', 900, ?, 'months', 1, '2026-01-01', date('now', '+1 day'))\", [args[0]]); return null;",
      ids.account,
    );
    // A schedule that waits for approval, with a date waiting in the queue.
    ids.schedule = await app.inPage(
      `const d = new Date(Date.now() - 86400000); const pad = (n) => String(n).padStart(2, '0');
       const day = d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
       const { id } = await m.Schedule.create({ name: 'Water', amount: 30, amount_tolerance: 5, account_id: ids.account,
         frequency: 'weeks', interval: 1, start_date: day, entered_from: day, needs_approval: 1 });
       await (await import('/js/schedules/posting.js')).postDueSchedules();
       return id;`.replace("ids.account", String(ids.account ?? "null")),
    );
  });
  after(() => app?.quit());

  for (const [width, height] of SIZES) {
    test(`no serious or critical violation at ${width} × ${height}`, async () => {
      await resize(app, width, height);
      const failures = [];
      for (const [name, path, ready, openDialog] of pages(ids)) {
        await app.script(RESET);
        await app.visit(path, ready);
        if (openDialog) {
          await app.script(openDialog);
          await app.waitFor(() => app.script("return document.querySelector('[role=\"dialog\"], [data-nav-target=menu]:not(.hidden), #tx-selection-bar:not(.hidden)') !== null"), {
            message: `the dialog of ${name}`,
          });
        }
        const violations = await seriousViolations(app);
        if (violations.length) failures.push(`${name} (${path}):\n  ${describeViolations(violations)}`);
      }
      await app.script(RESET);
      assert.equal(failures.length, 0, `violations at ${width} × ${height}:\n${failures.join("\n")}`);
    });
  }
});

describe("accessibility of the sign-in page", () => {
  let app;

  before(async () => {
    app = await App.start({ session: null });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('login-form'))"), { message: "the sign-in page" });
  });
  after(() => app?.quit());

  test("no serious or critical violation on any of its tabs at either size", async () => {
    const failures = [];
    for (const [width, height] of SIZES) {
      await resize(app, width, height);
      for (const tab of ["login", "register"]) {
        await app.script("document.querySelector(`[role=tab][data-tab=${arguments[0]}]`).click()", tab);
        const violations = await seriousViolations(app);
        if (violations.length) failures.push(`${tab} at ${width} × ${height}:\n  ${describeViolations(violations)}`);
      }
    }
    assert.equal(failures.length, 0, failures.join("\n"));
  });
});
