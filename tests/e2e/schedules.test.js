// Scheduled transactions: the Scheduled page, the dates entered at start
// (once each, however long the app was closed and however many runs at once),
// approval in the unassigned queue and the dashboard's Upcoming card.
import { spawn } from "node:child_process";
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App, makeHome } from "./lib/app.js";
import { clearStore, go, inPage } from "./transactions_helpers.js";

// The page's own calendar day, as the posting run takes it.
const TODAY = `const d = new Date(); const pad = (n) => String(n).padStart(2, '0');
  const today = d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  const { addDays } = await import('/js/schedules/recurrence.js');`;

/** Stores schedules as the given rows; answers their ids. */
function seedSchedules(app, rows) {
  return inPage(
    app,
    `${TODAY}
     const ids = [];
     for (const row of args[0]) {
       const fields = { interval: 1, amount_tolerance: 0, needs_approval: 0, ...row };
       for (const key of ['start_date', 'entered_from', 'end_date']) {
         if (typeof fields[key] === 'number') fields[key] = addDays(today, fields[key]);
       }
       ids.push((await m.Schedule.create(fields)).id);
     }
     return ids;`,
    rows,
  );
}

/** Budgets of this month and the one before with a "Bills" group holding "Rent"; answers { previous, current, account, month }. */
function seedBudgets(app) {
  return inPage(
    app,
    `${TODAY}
     const month = today.slice(0, 7);
     const { previousMonth } = await import('/js/mvc/month_keys.js');
     const group = await m.CategoryGroup.create({ name: 'Bills', position: 0 });
     const ids = { month };
     for (const [key, monthKey] of [['previous', previousMonth(month)], ['current', month]]) {
       const budget = await m.Budget.findOrCreateForMonth(monthKey, 1);
       ids[key] = (await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: group.id, name: 'Rent', planned_amount: 1000 })).id;
     }
     ids.account = (await m.Account.findOrCreateCash()).id;
     return ids;`,
  );
}

const postingsOf = (app, scheduleId) =>
  inPage(
    app,
    `return dbExec(\`SELECT p.scheduled_date AS date, p.status, t.id AS tx, t.date AS tx_date, t.amount, t.budget_category_id AS category,
       t.name, t.account_id FROM schedule_postings p LEFT JOIN transactions t ON t.id = p.transaction_id
       WHERE p.schedule_id = ? ORDER BY p.scheduled_date\`, [args[0]]);`,
    scheduleId,
  );

const enteredCount = (app, scheduleId) =>
  inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM transactions WHERE schedule_id = ?', [args[0]]))[0].n;", scheduleId);

const daysFromToday = (app, offsets) => inPage(app, `${TODAY} return args[0].map((n) => addDays(today, n));`, offsets);

const text = (app, css) => app.script("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null", css);

/** Fills the schedule form's fields by name (selects, inputs, radios, the switch) as a user's changes would. */
function fillForm(app, values) {
  return app.script(
    `const form = document.getElementById('schedule-form');
     for (const [name, value] of Object.entries(arguments[0])) {
       const fields = form.querySelectorAll('[name="' + name + '"]');
       for (const field of fields) {
         if (field.type === 'radio') field.checked = field.value === value;
         else if (field.type === 'checkbox') field.checked = Boolean(value);
         else field.value = value;
         if (field.type !== 'radio' || field.checked) field.dispatchEvent(new Event('change', { bubbles: true }));
       }
     }`,
    values,
  );
}

describe("scheduled transactions", () => {
  let app;
  let home;
  let ids;

  before(async () => {
    home = makeHome("schedules");
    app = await App.start({ home });
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content .sk-page-header, #main-content h1'))"), {
      message: "the start page",
    });
  });
  after(async () => {
    await app?.quit();
  });
  beforeEach(async () => {
    await clearStore(app);
    await inPage(app, "await dbRun('DELETE FROM schedules'); await dbRun('DELETE FROM schedule_postings'); return null;");
    ids = await seedBudgets(app);
  });

  test("a schedule is added, changed and deleted on the Scheduled page, each one undo step", async () => {
    await go(app, "/transactions", "#tx-count");
    await app.click('a[data-navigate="/scheduled"]');
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content .sk-page-header')) && location.pathname === '/scheduled'"));
    assert.match(await text(app, "#main-content"), /No scheduled transactions yet/);

    const [start] = await daysFromToday(app, [3]);
    await go(app, "/scheduled/new", "#schedule-form");
    await fillForm(app, { name: "Gym <b>club</b>", merchant_name: "FitCo", amount: "-35", frequency: "weeks", interval: "2", start_date: start });
    await app.waitFor(() => app.script("return document.querySelector('#schedule-form select[name=budget_category_id] option[value=\"' + arguments[0] + '\"]') !== null", ids.current));
    await fillForm(app, { budget_category_id: String(ids.current), ends: "after_count", occurrence_count: "6", notes: "members' rate" });
    await app.click("#schedule-form button[type=submit]");
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#schedules-list'))"), { message: "the list" });

    const row = ".schedule-row";
    assert.equal(await text(app, `${row} .schedule-name`), "Gym <b>club</b> · FitCo");
    assert.match(await text(app, row), /Every 2 weeks, 6 times · Cash · Rent/);
    assert.equal(await text(app, `${row} .schedule-amount`), "-$35.00");
    const [stored] = await inPage(app, "return dbExec('SELECT * FROM schedules');");
    assert.deepEqual(
      [stored.amount, stored.frequency, stored.interval, stored.start_date, stored.occurrence_count, stored.budget_category_id, stored.account_id, stored.notes],
      [35, "weeks", 2, start, 6, ids.current, ids.account, "members' rate"],
    );
    assert.equal(await text(app, `${row} .schedule-next`), formatShort(start));
    assert.equal(await enteredCount(app, stored.id), 0, "a date to come is not entered");
    assert.equal((await nextSteps(app)).undo?.label, "add the schedule Gym <b>club</b>");

    // An "about" income with approval.
    await go(app, `/scheduled/${stored.id}/edit`, "#schedule-form");
    await fillForm(app, { transaction_type: "income", amount: "40", amount_kind: "about", amount_tolerance: "5", needs_approval: true, ends: "never" });
    await app.click("#schedule-form button[type=submit]");
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#schedules-list'))"));
    assert.match(await text(app, row), /about \+\$40\.00 ± \$5\.00/);
    assert.match(await text(app, row), /Waits for approval/);
    const [changed] = await inPage(app, "return dbExec('SELECT * FROM schedules');");
    assert.deepEqual([changed.amount, changed.amount_tolerance, changed.needs_approval, changed.occurrence_count, changed.budget_category_id],
      [-40, 5, 1, null, null]);
    assert.equal((await nextSteps(app)).undo?.label, "edit the schedule Gym <b>club</b>");

    // A form that cannot be saved says why and stores nothing.
    await go(app, `/scheduled/${stored.id}/edit`, "#schedule-form");
    await fillForm(app, { amount: "" });
    await app.click("#schedule-form button[type=submit]");
    await app.waitFor(async () => (await text(app, "#schedule-form-error")) === "Enter an amount above zero.");

    await app.click("#delete-schedule-btn");
    assert.equal((await app.dialog()).message, 'Delete the schedule "Gym <b>club</b>"? Transactions it entered stay.');
    await app.answerDialog("ok");
    await app.waitFor(async () => /No scheduled transactions yet/.test(await text(app, "#main-content")), { message: "the empty list" });
    assert.equal((await nextSteps(app)).undo?.label, "delete the schedule Gym <b>club</b>");
  });

  test("after three weeks closed each missed date is entered once, in its month's category, and a restart enters nothing more", async () => {
    const [weekly, every5, waiting] = await seedSchedules(app, [
      // Set up three weeks ago with last month's category.
      { name: "Cleaner", amount: 60, frequency: "weeks", start_date: -21, entered_from: -21, account_id: ids.account, budget_category_id: ids.previous },
      { name: "Payday", amount: -500, frequency: "days", interval: 5, start_date: -20, entered_from: -20, account_id: ids.account },
      { name: "Water", amount: 30, amount_tolerance: 10, frequency: "weeks", start_date: -14, entered_from: -14, account_id: ids.account, needs_approval: 1 },
    ]);
    // Set up today from an old start: the dates before today are the user's own.
    const [late] = await seedSchedules(app, [
      { name: "Old start", amount: 9, frequency: "days", start_date: -30, entered_from: 0, account_id: ids.account },
    ]);
    const stepsBefore = await nextSteps(app);
    await app.restart();

    const weeklyDates = await daysFromToday(app, [-21, -14, -7, 0]);
    const weeklyRows = await postingsOf(app, weekly);
    assert.deepEqual(weeklyRows.map((r) => [r.date, r.status, r.tx_date, r.amount, r.name]), weeklyDates.map((d) => [d, "entered", d, 60, "Cleaner"]));
    // Each date in its own month's "Rent".
    for (const r of weeklyRows) assert.equal(r.category, r.date.slice(0, 7) === ids.month ? ids.current : ids.previous, r.date);
    const payRows = await postingsOf(app, every5);
    assert.deepEqual(payRows.map((r) => r.date), await daysFromToday(app, [-20, -15, -10, -5, 0]));
    const incomes = await inPage(app, "return dbExec('SELECT is_income, budget_category_id FROM transactions WHERE schedule_id = ?', [args[0]]);", every5);
    assert.ok(incomes.every((r) => r.is_income === 1 && r.budget_category_id === null), "money in is income");
    assert.deepEqual((await postingsOf(app, waiting)).map((r) => [r.status, r.tx]), [["awaiting", null], ["awaiting", null], ["awaiting", null]]);
    assert.equal(await enteredCount(app, waiting), 0);
    assert.deepEqual((await postingsOf(app, late)).map((r) => r.date), await daysFromToday(app, [0]));
    assert.deepEqual(await nextSteps(app), stepsBefore, "the app's own entries are no undo step");

    await app.restart();
    assert.equal(await enteredCount(app, weekly), 4);
    assert.equal(await enteredCount(app, every5), 5);
    assert.equal((await postingsOf(app, waiting)).length, 3);
    assert.equal(await enteredCount(app, late), 1);
  });

  test("two posting runs at once enter each date once", async () => {
    const [daily] = await seedSchedules(app, [
      { name: "Parking", amount: 4.5, frequency: "days", start_date: -9, entered_from: -9, account_id: ids.account },
    ]);
    const results = await inPage(
      app,
      `const { postDueSchedules } = await import('/js/schedules/posting.js');
       return Promise.all([postDueSchedules(), postDueSchedules(), postDueSchedules()]);`,
    );
    assert.equal(results.reduce((sum, r) => sum + r.entered, 0), 10, JSON.stringify(results));
    assert.equal(await enteredCount(app, daily), 10);
    const dates = (await postingsOf(app, daily)).map((r) => r.tx_date);
    assert.equal(new Set(dates).size, 10);
  });

  test("two apps started at once on one store enter each date once", async () => {
    const [daily] = await seedSchedules(app, [
      { name: "Parking", amount: 4.5, frequency: "days", start_date: -9, entered_from: -9, account_id: ids.account },
    ]);
    // A second process with no session bus to hand over to: an instance of its own on the same file.
    const environment = { ...app.environment, DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent" };
    const args = [`--backend-url=${app.backendUrl}`, "--no-backend-start"];
    await app.quit();
    const other = spawn(app.binary, args, { env: environment, stdio: "ignore" });
    try {
      app = await App.start({ home });
      await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
      // The other process has entered what it will once its count stands still.
      let seen = -1;
      await app.waitFor(async () => {
        const count = await enteredCount(app, daily);
        const steady = count === seen;
        seen = count;
        return steady && count > 0;
      }, { interval: 1500, timeout: 30000, message: "both starts done" });
    } finally {
      other.kill("SIGKILL");
    }
    assert.equal(await enteredCount(app, daily), 10);
    const dates = (await postingsOf(app, daily)).map((r) => r.tx_date);
    assert.equal(new Set(dates).size, 10);
  });

  test("a date waiting for approval heads the unassigned queue until approved or skipped, and counts nowhere before", async () => {
    const [waiting] = await seedSchedules(app, [
      { name: "Electricity", merchant_name: "PowerCo", amount: 80, amount_tolerance: 15, frequency: "weeks", start_date: -7, entered_from: -7,
        account_id: ids.account, budget_category_id: ids.current, needs_approval: 1 },
    ]);
    await inPage(app, "return (await import('/js/schedules/posting.js')).postDueSchedules();");
    const [weekAgo, today] = await daysFromToday(app, [-7, 0]);
    const spent = () => inPage(app, "return (await dbExec('SELECT COALESCE(SUM(amount), 0) AS s FROM transactions WHERE deleted_at IS NULL'))[0].s;");
    assert.equal(await spent(), 0);

    for (const path of ["/transactions/unassigned", "/transactions?unassigned=1"]) {
      await go(app, path, "#tx-count");
      const rows = await app.script("return [...document.querySelectorAll('#awaiting-approval .awaiting-row')].map((r) => r.innerText.replace(/\\s+/g, ' ').trim())");
      assert.equal(rows.length, 2, path);
      assert.match(rows[0], new RegExp(`PowerCo ${formatShort(weekAgo)} · Cash about -\\$80\\.00 ± \\$15\\.00 Approve Skip`));
    }
    await go(app, "/transactions", "#tx-count");
    assert.equal(await app.script("return document.getElementById('awaiting-approval')"), null, "only the queue shows them");

    await go(app, "/transactions/unassigned", "#tx-count");
    await app.click(`#awaiting-approval .awaiting-row:first-child button[data-action$="#approve"]`);
    await app.waitFor(async () => (await postingsOf(app, waiting))[0].status === "entered", { message: "the approval" });
    const [approved, stillWaiting] = await postingsOf(app, waiting);
    assert.deepEqual([approved.tx_date, approved.amount], [weekAgo, 80]);
    assert.equal(approved.category, weekAgo.slice(0, 7) === ids.month ? ids.current : ids.previous);
    assert.equal(stillWaiting.status, "awaiting");
    assert.equal(await spent(), 80);
    assert.match((await nextSteps(app)).undo?.label ?? "", /^approve Electricity of /);

    await app.waitFor(() => app.script("return document.querySelectorAll('#awaiting-approval .awaiting-row').length === 1"), { message: "one left" });
    await app.click(`#awaiting-approval .awaiting-row button[data-action$="#skip"]`);
    await app.waitFor(async () => (await postingsOf(app, waiting))[1].status === "skipped", { message: "the skip" });
    assert.equal((await postingsOf(app, waiting))[1].date, today);
    assert.equal(await enteredCount(app, waiting), 1);
    await app.waitFor(() => app.script("return document.getElementById('awaiting-approval') === null && Boolean(document.getElementById('tx-count'))"), {
      message: "the queue without waiting dates",
    });
    // A second approval of a date already decided changes nothing.
    const again = await inPage(app, "return (await import('/js/schedules/approval.js')).approveOccurrence(args[0]);",
      (await inPage(app, "return (await dbExec('SELECT id FROM schedule_postings WHERE schedule_id = ? ORDER BY scheduled_date LIMIT 1', [args[0]]))[0].id;", waiting)));
    assert.equal(again, false);
    assert.equal(await enteredCount(app, waiting), 1);
  });

  test("the dashboard's Upcoming card lists the next 30 days' dates that are not posted yet", async () => {
    await seedSchedules(app, [
      { name: "Streaming", amount: 12.99, frequency: "months", start_date: 5, account_id: ids.account },
      { name: "Salary", amount: -2500, frequency: "weeks", interval: 2, start_date: 1, account_id: ids.account },
      { name: "Far off", amount: 100, frequency: "once", start_date: 30, account_id: ids.account },
      { name: "Today's", amount: 7, frequency: "once", start_date: 0, entered_from: 0, account_id: ids.account },
    ]);
    await inPage(app, "return (await import('/js/schedules/posting.js')).postDueSchedules();");
    await go(app, "/", "#upcoming-card");
    const rows = await app.script("return [...document.querySelectorAll('#upcoming-card [data-upcoming-row]')].map((r) => r.innerText.replace(/\\s+/g, ' ').trim())");
    const [d1, d5, d15, d29] = await daysFromToday(app, [1, 5, 15, 29]);
    assert.deepEqual(rows, [
      `Salary ${formatShort(d1)} · Cash +$2,500.00`,
      `Streaming ${formatShort(d5)} · Cash -$12.99`,
      `Salary ${formatShort(d15)} · Cash +$2,500.00`,
      `Salary ${formatShort(d29)} · Cash +$2,500.00`,
    ]);
  });

  test("screenshots of the Scheduled page at both sizes", async () => {
    await seedSchedules(app, [
      { name: "Rent", merchant_name: "Oak Street Properties", amount: 1450, frequency: "month_day", day_of_month: 1, start_date: -40, entered_from: 0, account_id: ids.account, budget_category_id: ids.current },
      { name: "Salary", amount: -3200, frequency: "month_last_day", start_date: -40, entered_from: 0, account_id: ids.account },
      { name: "Electricity", amount: 85, amount_tolerance: 20, frequency: "months", start_date: 12, account_id: ids.account, needs_approval: 1 },
      { name: "Car insurance with a rather long name for a narrow window", amount: 640, frequency: "years", start_date: 50, account_id: ids.account, occurrence_count: 3 },
      { name: "Gym", amount: 35, frequency: "weeks", interval: 2, start_date: 2, account_id: ids.account },
    ]);
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => Math.abs((await app.innerSize()).width - width) <= 16, { message: `${width} wide` });
      await go(app, "/scheduled", "#schedules-list");
      await app.windowShot(`scheduled-${width}x${height}`);
      await go(app, "/scheduled/new", "#schedule-form");
      await app.windowShot(`scheduled-new-${width}x${height}`);
    }
    await app.resize(1200, 800);
  });
});

function nextSteps(app) {
  return app.inPage("return (await import('/js/history/undo_history.js')).nextSteps();");
}

// "2025-04-09" → "Apr 9, 2025", as the pages write dates.
function formatShort(date) {
  const [y, m, d] = date.split("-").map(Number);
  return `${["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][m - 1]} ${d}, ${y}`;
}
