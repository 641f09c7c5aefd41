import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

// A zone west of UTC: a date read as UTC midnight there falls on the day before.
const TZ = "America/Los_Angeles";

const PRELUDE = `
  const { SinkingFund } = m;
  const fund = (attrs) => SinkingFund.create({ emoji: null, goal_amount: 0, current_amount: 0, target_date: null, notes: null, user_id: 1, ...attrs });`;

describe("sinking funds", () => {
  let app;

  const page = (body, ...args) => app.inPage(PRELUDE + body, ...args);
  // Runs a step that draws the page again and waits until the old content is gone and `ready` shows.
  const redraw = async (step, ready) => {
    await app.script(`document.getElementById('main-content').insertAdjacentHTML('beforeend', '<i id="e2e-stale"></i>')`);
    await step();
    await app.waitFor(
      () => app.script("return !document.getElementById('e2e-stale') && Boolean(document.querySelector(arguments[0]))", ready),
      { message: ready },
    );
  };
  const go = (path, ready) => redraw(() => app.asyncScript("(await import('/js/router.js')).navigate(arguments[0])", path), ready);
  const setValue = (css, value) => app.script("document.querySelector(arguments[0]).value = arguments[1]", css, value);
  const amounts = () => page("return (await dbExec('SELECT name, current_amount FROM sinking_funds ORDER BY name')).map((f) => [f.name, f.current_amount]);");
  const dialog = () => app.dialog();
  const historyLength = () => app.script("return history.length");

  before(async () => {
    app = await App.start({ env: { TZ } });
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"), { message: "boot" });
    // The date cases below only mean something when the page runs west of UTC.
    assert.ok(await app.script("return new Date(2026, 2, 1).getTimezoneOffset() > 0"), "page time zone is west of UTC");
  });
  after(() => app?.quit());
  beforeEach(() => page("await dbRun('DELETE FROM sinking_funds'); return null;"));

  test("a card shows its amounts, progress, target month and notes", async () => {
    // [fund, heading, target line, amounts, bar width, yellow bar, funded text]
    const cases = [
      [{ name: "Car", emoji: "🚗", goal_amount: 400, current_amount: 100, target_date: "2026-03-01" },
        "🚗 Car", "Target: Mar 2026", "$100.00/ $400.00", "25%", false, "25% funded"],
      [{ name: "Dentist", goal_amount: 300, current_amount: 100, target_date: "2026-12-31" },
        "Dentist", "Target: Dec 2026", "$100.00/ $300.00", "33.3%", false, "33% funded"],
      [{ name: "Gifts", goal_amount: 8, current_amount: 1 }, "Gifts", null, "$1.00/ $8.00", "12.5%", false, "13% funded"],
      [{ name: "No goal", goal_amount: 0, current_amount: 50 }, "No goal", null, "$50.00/ $0.00", "0%", false, "0% funded"],
      [{ name: "Over", goal_amount: 100, current_amount: 120, notes: "Vet <b>bills</b>\nand more" },
        "Over", null, "$120.00/ $100.00", "100%", true, "100% funded"],
      [{ name: "<i>Tag</i> & co", goal_amount: 10, current_amount: 10 }, "<i>Tag</i> & co", null, "$10.00/ $10.00", "100%", true, "100% funded"],
    ];
    const ids = await page("const ids = []; for (const attrs of args[0]) ids.push((await fund(attrs)).id); return ids;", cases.map(([f]) => f));
    await go("/sinking_funds", ".sk-progress");

    const cards = await app.script(`return [...document.querySelectorAll('[id^="sinking_fund_"]')].map((card) => ({
      id: card.id,
      heading: card.querySelector('h2').textContent,
      target: card.querySelector('h2').nextElementSibling?.textContent ?? null,
      amounts: card.querySelector('[data-fund-current]').parentElement.textContent,
      width: card.querySelector('.sk-progress-fill').style.width,
      yellow: card.querySelector('.sk-progress-fill').className.includes('yellow'),
      funded: card.querySelector('[data-fund-pct]').textContent,
      notes: card.querySelector('p')?.textContent ?? null,
      edit: card.querySelector('a[data-navigate$="/edit"]').getAttribute('href'),
      controls: [card.querySelector('[data-action-delete-fund]').dataset.fundId, card.querySelector('[data-deposit-form]').dataset.fundId,
        card.querySelector('[data-action-withdraw-fund]').dataset.fundId],
    }))`);
    const byName = [...cases].sort(([a], [b]) => (a.name < b.name ? -1 : 1));
    assert.deepEqual(cards.map((c) => c.heading), byName.map(([, heading]) => heading), "ordered by name");
    for (const [attrs, heading, target, amountText, width, yellow, funded] of cases) {
      const id = ids[cases.findIndex(([f]) => f === attrs)];
      const card = cards.find((c) => c.id === `sinking_fund_${id}`);
      assert.deepEqual([card.heading, card.target, card.amounts, card.width, card.yellow, card.funded],
        [heading, target, amountText, width, yellow, funded], attrs.name);
      assert.equal(card.edit, `/sinking_funds/${id}/edit`);
      assert.deepEqual(card.controls, [String(id), String(id), String(id)]);
      assert.equal(card.notes, attrs.notes ?? null);
    }
  });

  test("no funds: the empty state leads to the new-fund page", async () => {
    await go("/sinking_funds", "#sinking-funds-page");
    assert.match(await app.text("#main-content"), /No sinking funds yet\./);
    await redraw(() => app.click('#main-content .sk-card a[href="/sinking_funds/new"]'), "#new-fund-form");
    assert.equal(await app.path(), "/sinking_funds/new");
  });

  test("+ Add deposits amounts above 0 and redraws in place", async () => {
    const { id } = await page("return fund({ name: 'Trip', goal_amount: 500, current_amount: 10 });");
    await go("/sinking_funds", `#sinking_fund_${id}`);
    const entries = await historyLength();
    const input = `#sinking_fund_${id} [data-deposit-form] input`;
    // An empty input is submitted and ignored; the deposit after it must find the amount untouched.
    await setValue(input, "");
    await app.click(`#sinking_fund_${id} [data-deposit-form] button`);
    await setValue(input, "25.5");
    await redraw(() => app.click(`#sinking_fund_${id} [data-deposit-form] button`), `#sinking_fund_${id}`);
    assert.deepEqual(await amounts(), [["Trip", 35.5]]);
    assert.equal(await app.text(`#sinking_fund_${id} [data-fund-current]`), "$35.50");
    assert.equal(await app.path(), "/sinking_funds");
    assert.equal(await historyLength(), entries, "no history entry");
    // The page's own validation keeps out amounts below a cent and off the cent grid.
    for (const typed of ["0", "0.001", "-5"]) {
      await setValue(input, typed);
      assert.equal(await app.script("return document.querySelector(arguments[0]).form.checkValidity()", input), false, typed);
    }
  });

  test("− Use asks for the amount in a dialog and never takes a fund below 0", async () => {
    // [typed answer or null to close the dialog, current before, current after]
    const cases = [
      ["80", 50, 0],
      ["20.5", 50, 29.5],
      ["", 50, 50],
      [null, 50, 50],
    ];
    for (const [typed, before, expected] of cases) {
      await page("await dbRun('DELETE FROM sinking_funds'); return null;");
      const { id } = await page("return fund({ name: 'Rainy day', goal_amount: 100, current_amount: args[0] });", before);
      await go("/sinking_funds", `#sinking_fund_${id}`);
      await app.click(`#sinking_fund_${id} [data-action-withdraw-fund]`);
      await app.waitFor(() => app.script("return Boolean(document.getElementById('withdraw-fund-form'))"), { message: "dialog" });
      assert.deepEqual(await app.script(`const f = document.getElementById('withdraw-fund-form');
        return [f.querySelector('label').textContent.startsWith('Amount to withdraw:'), document.activeElement === f.querySelector('input'),
          f.querySelector('input').type]`), [true, true, "number"]);
      if (typed === null) {
        await app.click("#modal [data-close-modal]");
      } else {
        await setValue("#withdraw-fund-form input", typed);
        await app.click('#withdraw-fund-form button[type="submit"]');
      }
      await app.waitFor(() => app.script("return document.getElementById('modal').children.length === 0"), { message: "closed" });
      if (expected !== before) await app.waitFor(async () => (await amounts())[0][1] === expected, { message: `${typed} used` });
      assert.deepEqual(await amounts(), [["Rainy day", expected]], String(typed));
      assert.equal(await app.path(), "/sinking_funds");
    }
  });

  test("✕ asks with the name in double quotes and deletes only on Ok", async () => {
    const [keep, gone] = await page("return [await fund({ name: 'Keep' }), await fund({ name: 'Old \"car\" fund' })].map((f) => f.id);");
    await go("/sinking_funds", `#sinking_fund_${gone}`);
    for (const answer of ["cancel", "ok"]) {
      await app.click(`#sinking_fund_${gone} [data-action-delete-fund]`);
      assert.equal((await dialog()).message, 'Delete "Old "car" fund"?');
      await app.answerDialog(answer);
      if (answer === "ok") {
        await app.waitFor(() => app.script(`return !document.getElementById('sinking_fund_${gone}')`), { message: "card gone" });
      }
      assert.deepEqual((await amounts()).map(([name]) => name), answer === "ok" ? ["Keep"] : ["Keep", 'Old "car" fund']);
    }
    assert.ok(await app.script(`return Boolean(document.getElementById('sinking_fund_${keep}'))`));
  });

  test("the new-fund page stores what the form says", async () => {
    // [typed fields, stored [emoji, goal, current, target date, notes]]
    const cases = [
      [{ name: "Holiday", emoji: "🏖", goal_amount: "1200.50", target_date: "2027-06-01", notes: "Two weeks" },
        ["🏖", 1200.5, 0, "2027-06-01", "Two weeks"]],
      [{ name: "Bare", emoji: "", goal_amount: "", target_date: "", notes: "" }, [null, 0, 0, null, null]],
    ];
    for (const [fields, expected] of cases) {
      await go("/sinking_funds/new", "#new-fund-form");
      assert.equal(await app.script("return document.activeElement.name"), "name");
      await app.type("#new-fund-form [name=name]", fields.name);
      for (const key of ["emoji", "goal_amount", "target_date", "notes"]) await setValue(`#new-fund-form [name=${key}]`, fields[key]);
      await redraw(() => app.click('#new-fund-form button[type="submit"]'), "#sinking-funds-page");
      assert.equal(await app.path(), "/sinking_funds");
      const [row] = await page("return dbExec('SELECT * FROM sinking_funds WHERE name = ?', [args[0]]);", fields.name);
      assert.deepEqual([row.emoji, row.goal_amount, row.current_amount, row.target_date, row.notes, row.user_id], [...expected, 1], fields.name);
    }
  });

  test("the edit page shows the fund, saves its fields and keeps the saved amount", async () => {
    const { id } = await page("return fund({ name: 'Laptop', emoji: '💻', goal_amount: 900, current_amount: 300, target_date: '2026-09-15', notes: '\\nNew one' });");
    await go("/sinking_funds", `#sinking_fund_${id}`);
    await redraw(() => app.click(`#sinking_fund_${id} a[href$="/edit"]`), "#edit-fund-form");
    assert.equal(await app.path(), `/sinking_funds/${id}/edit`);
    const shown = await app.script(`const f = document.getElementById('edit-fund-form');
      return [document.querySelector('#main-content h1').textContent, ...['emoji', 'name', 'goal_amount', 'target_date', 'notes'].map((k) => f.querySelector('[name=' + k + ']').value), document.activeElement.name]`);
    assert.deepEqual(shown, ["Edit: 💻 Laptop", "💻", "Laptop", "900", "2026-09-15", "\nNew one", "name"]);

    // A form without a name stays on the page and saves nothing.
    await setValue("#edit-fund-form [name=name]", "");
    await app.click('#edit-fund-form button[type="submit"]');
    assert.equal(await app.path(), `/sinking_funds/${id}/edit`);
    assert.deepEqual(await amounts(), [["Laptop", 300]]);

    // Clearing a date that was set is a change to save too.
    await setValue("#edit-fund-form [name=name]", "Desktop");
    for (const [key, value] of [["emoji", ""], ["goal_amount", "1500"], ["target_date", ""], ["notes", "Faster"]]) {
      await setValue(`#edit-fund-form [name=${key}]`, value);
    }
    await redraw(() => app.click('#edit-fund-form button[type="submit"]'), `#sinking_fund_${id}`);
    assert.equal(await app.path(), "/sinking_funds");
    const [row] = await page("return dbExec('SELECT * FROM sinking_funds');");
    assert.deepEqual([row.name, row.emoji, row.goal_amount, row.current_amount, row.target_date, row.notes], ["Desktop", null, 1500, 300, null, "Faster"]);

    await go(`/sinking_funds/${id + 1}/edit`, "#main-content .sk-empty");
    assert.match(await app.text("#main-content"), /This fund no longer exists\./);
  });

  test("a fund's own path leads to the list", async () => {
    await go("/sinking_funds/7", "#sinking-funds-page");
    assert.equal(await app.path(), "/sinking_funds");
  });
});
