import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { clearStore, go, inPage, startApp } from "./transactions_helpers.js";

const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// Two imported accounts that hold their whole history, with one-off schedules
// counted in days from today: Checking holds 807, pays 595 of rent in ten
// days (212 left), then is paid 1,000 (1,212); Travel holds 100 and a 150
// ticket in a week takes it to -50.
const SEED = `const item = await m.PlaidItem.create({ user_id: 1, institution_name: 'Harbor', institution_id: 'import' });
  const make = async (name, balance) => {
    const account = await m.Account.create({ plaid_item_id: item.id, plaid_account_id: 'imp-' + name, name, account_type: 'depository' });
    await m.Transaction.create({ account_id: account.id, name: 'Opening', amount: -balance, date: '2020-01-01', pending: 0, is_income: 0, untracked: 0 });
    return account.id;
  };
  const checking = await make('Checking', 807);
  const travel = await make('Travel', 100);
  await make('Savings', 5000);
  const day = (n) => { const d = new Date(); d.setDate(d.getDate() + n);
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); };
  for (const [name, accountId, amount, offset] of [['Rent', checking, 595, 10], ['Salary', checking, -1000, 20], ['Ticket', travel, 150, 7]]) {
    await dbRun("INSERT INTO schedules (name, amount, account_id, frequency, start_date) VALUES (?, ?, ?, 'once', ?)", [name, amount, accountId, day(offset)]);
  }
  await m.Budget.findOrCreateForMonth(day(0).slice(0, 7), 1);
  return { checking, travel, dates: [day(7), day(10)] };`;

const short = (date) => `${Number(date.slice(8, 10))} ${SHORT_MONTHS[Number(date.slice(5, 7)) - 1]}`;

describe("balance forecast", () => {
  let app;
  let seeded;
  before(async () => {
    app = await startApp();
    await app.resize(1200, 800);
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await clearStore(app);
    await inPage(app, "await dbRun('DELETE FROM schedules'); await dbRun('DELETE FROM schedule_postings'); return null;");
    seeded = await inPage(app, SEED);
  });

  const shown = () =>
    app.script(`return [...document.querySelectorAll('#balance-forecast [data-forecast-account]')].map((block) => [
      block.querySelector('.truncate').textContent,
      block.querySelector('[data-forecast-lowest]').textContent,
      block.querySelector('[data-forecast-warning]')?.textContent ?? null,
      Boolean(block.querySelector('canvas')?.width)])`);

  test("the accounts page and the dashboard name each account's lowest point and warn before it goes below zero", async () => {
    const [ticket, rent] = seeded.dates;
    const expected = [
      ["Checking", `Lowest: $212 on ${short(rent)}`, null, true],
      ["Travel", `Lowest: -$50 on ${short(ticket)}`, `⚠ Travel would go below zero on ${short(ticket)}`, true],
    ];
    for (const [path, ready] of [["/accounts", "#accounts-page"], ["/", "#balance-forecast"]]) {
      await go(app, path, ready);
      assert.deepEqual(await shown(), expected, path);
    }
    await app.script("document.getElementById('balance-forecast').scrollIntoView()");
    await app.windowShot("forecast-dashboard-1200x800");
    await go(app, "/accounts", "#balance-forecast");
    await app.script("document.getElementById('balance-forecast').scrollIntoView()");
    await app.windowShot("forecast-accounts-1200x800");
    await app.resize(700, 500);
    await app.script("document.getElementById('balance-forecast').scrollIntoView()");
    await app.windowShot("forecast-accounts-700x500");
    await app.resize(1200, 800);
  });

  test("an occurrence already entered is not counted again", async () => {
    const [, rent] = seeded.dates;
    await inPage(app, "await dbRun(\"INSERT INTO schedule_postings (schedule_id, scheduled_date, status) SELECT id, ?, 'entered' FROM schedules WHERE name = 'Rent'\", [args[0]]); return null;", rent);
    await go(app, "/accounts", "#balance-forecast");
    assert.equal((await shown())[0][1], `Lowest: $807 on ${short(new Date().toLocaleDateString("sv"))}`);
  });
});
