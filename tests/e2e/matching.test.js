import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { App } from "./lib/app.js";
import { confirmSync, connectBank, recordCapabilityCalls, signIn, syncStatusText } from "./lib/bank_fixtures.js";
import { bankAccount, budgetWithCategories, go, inPage, redraw, transactions } from "./transactions_helpers.js";

// What matching decides about a row, as stored.
const ROW = `SELECT id, account_id, plaid_transaction_id, import_key, amount, date, name, merchant_name, notes,
  budget_category_id, schedule_id, hand_edits, untracked, deleted_at FROM transactions`;

describe("a bank's copy of a transaction entered by hand or from a schedule", () => {
  let app;
  let user;
  let scratch;
  const rows = (where = "", ...values) => inPage(app, "return dbExec(args[0] + ' ' + args[1], args.slice(2));", ROW, where, ...values);
  const control = (path, body) => app.backend.control(path, body);

  before(async () => {
    app = await App.start({ backend: true });
    user = await signIn(app);
    scratch = mkdtempSync(join(tmpdir(), "tallyfern-matching-"));
  });
  after(async () => {
    await app?.quit();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });
  beforeEach(() =>
    inPage(app, `for (const table of ['transactions', 'transaction_splits', 'schedules', 'budget_categories', 'category_groups',
      'budgets', 'accounts', 'plaid_items', 'undo_steps']) await dbRun('DELETE FROM ' + table); return null;`));

  test("a synced copy takes the hand entry's place: one row, the bank's id, date and amount, the user's name, category and notes; near misses stand apart", async () => {
    const bank = await connectBank(app, user);
    const [checking, savings] = bank.accounts;
    const local = async (account) => (await inPage(app, "return m.Account.findByPlaidAccountId(args[0]);", account.plaid_account_id)).id;
    const [checkingId, savingsId] = [await local(checking), await local(savings)];
    const { Coffee } = await budgetWithCategories(app, "2025-02", ["Coffee"]);
    // The bank's own history first, so that only this test's rows come new.
    await syncAll();

    const [entry] = await transactions(app, [
      { account_id: checkingId, amount: 12.5, date: "2025-02-03", name: "Corner Cafe", notes: "with Sam", budget_category_id: Coffee },
    ]);
    // Each near miss: a hand entry and a bank copy that differ in one way.
    const nearMisses = [
      // what differs, the hand entry, the bank's copy
      ["five days", { name: "Book Nook", amount: 20, date: "2025-02-10" }, { name: "BOOK NOOK 0042", amount: 20, date: "2025-02-15" }],
      ["the account", { name: "Garage", amount: 30, date: "2025-02-10", account_id: savingsId }, { name: "GARAGE", amount: 30, date: "2025-02-10" }],
      ["the amount", { name: "Florist", amount: 15, date: "2025-02-10" }, { name: "FLORIST", amount: 15.01, date: "2025-02-11" }],
      ["the name", { name: "Bakery", amount: 8, date: "2025-02-10" }, { name: "HARDWARE 22", merchant_name: "Hardware Hub", amount: 8, date: "2025-02-10" }],
    ];
    const missIds = await transactions(app, nearMisses.map(([, hand]) => ({ account_id: checkingId, ...hand })));
    const added = await control("/sandbox/bank/transactions/add", {
      external_id: bank.externalId,
      transactions: [
        { plaid_account_id: checking.plaid_account_id, amount: 12.5, date: "2025-02-05", name: "CORNER CAFE #12", merchant_name: "Corner Cafe Ltd", pending: true },
        ...nearMisses.map(([, , copy]) => ({ plaid_account_id: checking.plaid_account_id, ...copy })),
      ],
    });
    const [pendingId, ...missCopyIds] = added.plaid_transaction_ids;
    await syncAll();

    assert.equal(await syncStatusText(app), "Synced 1 bank: 4 new, 0 updated, 0 removed, 1 matched · charged $0.0045");
    assert.deepEqual(await rows("WHERE plaid_transaction_id = ?", pendingId), [{
      id: entry, account_id: checkingId, plaid_transaction_id: pendingId, import_key: null, amount: 12.5, date: "2025-02-05",
      name: "Corner Cafe", merchant_name: null, notes: "with Sam", budget_category_id: Coffee, schedule_id: null,
      hand_edits: JSON.stringify({ name: "CORNER CAFE #12", merchant_name: "Corner Cafe Ltd" }), untracked: 0, deleted_at: null,
    }]);
    for (const [index, [differs]] of nearMisses.entries()) {
      const [hand] = await rows("WHERE id = ?", missIds[index]);
      assert.equal(hand.plaid_transaction_id, null, `${differs}: the hand entry stays as entered`);
      assert.equal((await rows("WHERE plaid_transaction_id = ?", missCopyIds[index])).length, 1, `${differs}: the copy is a row of its own`);
    }

    // The list names the row as the user typed it, with the bank's names beside.
    await go(app, "/transactions?q=Corner", "#tx-count");
    assert.deepEqual(await app.script(`return [...document.querySelectorAll('#transactions-list .tx-row')].map((row) => [
      row.querySelector('.truncate').textContent, row.querySelector('.tx-bank-copy')?.textContent])`),
    [["Corner Cafe", "Bank: Corner Cafe Ltd · CORNER CAFE #12"]]);

    // The row is the bank's now: the settled copy takes it over rather than
    // removing it, and a later change reaches it, the user's name still kept.
    const { plaid_transaction_id: copyId } = await control("/sandbox/bank/transactions/settle", { external_id: bank.externalId, plaid_transaction_id: pendingId });
    await syncAll();
    assert.equal(await syncStatusText(app), "Synced 1 bank: 0 new, 1 updated, 0 removed · charged $0.0045");
    const [settled] = await rows("WHERE id = ?", entry);
    assert.deepEqual([settled.plaid_transaction_id, settled.deleted_at, settled.budget_category_id], [copyId, null, Coffee]);
    assert.equal((await rows("WHERE plaid_transaction_id = ?", pendingId)).length, 0);
    await control("/sandbox/bank/transactions/modify", { external_id: bank.externalId, plaid_transaction_id: copyId, amount: 12.75, name: "CORNER CAFE #12 TIP" });
    await syncAll();
    const [changed] = await rows("WHERE id = ? AND deleted_at IS NULL", entry);
    assert.deepEqual([changed.amount, changed.name, JSON.parse(changed.hand_edits).name, changed.notes], [12.75, "Corner Cafe", "CORNER CAFE #12 TIP", "with Sam"]);
  });

  test("a statement row takes the place of a scheduled item within its schedule's tolerance, and not outside it", async () => {
    const accountId = await bankAccount(app, "Checking");
    const { Power, Gym } = await budgetWithCategories(app, "2025-05", ["Power", "Gym"]);
    const scheduled = await inPage(app, `const schedule = async (name, merchant, amount, tolerance) => {
        await dbRun(\`INSERT INTO schedules (name, merchant_name, amount, amount_tolerance, account_id, frequency, start_date)
          VALUES (?, ?, ?, ?, ?, 'monthly', '2025-01-08')\`, [name, merchant, amount, tolerance, args[0]]);
        return (await dbExec('SELECT MAX(id) AS id FROM schedules'))[0].id;
      };
      return { power: await schedule('Power bill', 'City Power', 80, 10), gym: await schedule('Gym', 'Planet Fitness', 24.99, 0) };`, accountId);
    const [may, june, gym] = await transactions(app, [
      { account_id: accountId, amount: 80, date: "2025-05-08", name: "Power bill", merchant_name: "City Power", schedule_id: scheduled.power, budget_category_id: Power, notes: "autopay" },
      { account_id: accountId, amount: 80, date: "2025-06-08", name: "Power bill", merchant_name: "City Power", schedule_id: scheduled.power },
      { account_id: accountId, amount: 24.99, date: "2025-05-14", name: "Gym", merchant_name: "Planet Fitness", schedule_id: scheduled.gym, budget_category_id: Gym },
    ]);
    const file = join(scratch, "statement.csv");
    writeFileSync(file, [
      "Date,Description,Amount",
      // Within 80 ± 10; beyond it; a fixed amount a cent off.
      "05/10/2025,CITY POWER CO 8841,-86.40",
      "06/09/2025,CITY POWER CO 8841,-90.01",
      "05/14/2025,PLANET FITNESS 0093,-25.00",
    ].join("\n"));

    await go(app, "/imports/new", "#import-file");
    await (await app.find("#import-file")).sendKeys(file);
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#import-count'))"), { message: "the file read" });
    await app.script(`document.getElementById('import-details').insertAdjacentHTML('beforeend', '<i id="e2e-stale"></i>');
      const field = document.querySelector('#import-details [name="account"]');
      field.value = arguments[0]; field.dispatchEvent(new Event('change', { bubbles: true }));`, String(accountId));
    await app.waitFor(() => app.script("return !document.getElementById('e2e-stale') && document.getElementById('import-submit')?.disabled === false"),
      { message: "the account chosen" });
    await app.click("#import-submit");
    const result = await app.waitFor(() => app.script("return document.getElementById('import-result')?.textContent.trim()"), { message: "the import" });
    assert.match(result, /^Imported 2 transactions into .*Checking\. 1 row matched a transaction you had entered, which now carries the statement's date and amount\.$/);

    const [matched] = await rows("WHERE id = ?", may);
    assert.deepEqual(
      { ...matched, import_key: Boolean(matched.import_key) },
      { id: may, account_id: accountId, plaid_transaction_id: null, import_key: true, amount: 86.4, date: "2025-05-10",
        name: "CITY POWER CO 8841", merchant_name: null, notes: "autopay", budget_category_id: Power, schedule_id: scheduled.power,
        hand_edits: null, untracked: 0, deleted_at: null },
      "the statement's date, amount and names; the category, notes and schedule stay",
    );
    for (const [id, what] of [[june, "beyond the tolerance"], [gym, "a fixed amount"]]) {
      const [row] = await rows("WHERE id = ?", id);
      assert.equal(row.import_key, null, `${what}: the scheduled item stays as entered`);
    }
    assert.equal((await rows("WHERE account_id = ?", accountId)).length, 5, "two statement rows of their own beside three entered");
  });

  test("a transfer pair is offered on the list, marked with one click and taken back with Ctrl+Z", async () => {
    const checking = await bankAccount(app, "Checking");
    const savings = await bankAccount(app, "Savings <b>plus</b>");
    const { Fun } = await budgetWithCategories(app, "2025-08", ["Fun"]);
    const [out, into, sameAccount, decided, far] = await transactions(app, [
      { account_id: checking, amount: 250, date: "2025-08-02", name: "Transfer to savings" },
      { account_id: savings, amount: -250, date: "2025-08-04", name: "Transfer from checking" },
      // Not pairs: the same account, a row with a category, four days away.
      { account_id: checking, amount: -250, date: "2025-08-03", name: "Refund" },
      { account_id: savings, amount: -250, date: "2025-08-01", name: "Gift", budget_category_id: Fun },
      { account_id: checking, amount: 40, date: "2025-08-10", name: "Cash" },
    ]);
    await transactions(app, [{ account_id: savings, amount: -40, date: "2025-08-14", name: "Deposit" }]);
    const offers = () => app.script(`return Object.fromEntries([...document.querySelectorAll('#transactions-list .tx-row')].map((row) =>
      [row.dataset.transactionId, row.querySelector('.tx-pair')?.textContent ?? null]));`);
    const marks = async () => (await rows("WHERE id IN (?, ?) ORDER BY id", out, into)).map((row) => row.untracked);

    await go(app, "/transactions", "#tx-count");
    const shown = await offers();
    assert.equal(shown[out], "Transfer pair with Savings <b>plus</b> · Mark both as transfer");
    assert.equal(shown[into], "Transfer pair with Checking · Mark both as transfer");
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.windowShot(`transfer-pair-${width}x${height}`);
    }
    await app.resize(1200, 800);
    for (const id of [sameAccount, decided, far]) assert.equal(shown[id], null, `row ${id} is no pair`);

    await redraw(app, () => app.click(`.tx-row[data-transaction-id="${out}"] button[data-row-action="markTransferPair"]`));
    assert.deepEqual(await marks(), [1, 1]);
    const after = await offers();
    assert.deepEqual([after[out], after[into]], [null, null]);
    assert.equal(await inPage(app, "return (await dbExec('SELECT COUNT(*) AS n FROM undo_steps WHERE undone = 0'))[0].n;"), 1, "one step");

    await app.script("document.activeElement?.blur?.()");
    await app.pressWith(Key.CONTROL, "z");
    await app.waitFor(async () => JSON.stringify(await marks()) === "[0,0]", { message: "both sides taken back" });
    await go(app, "/transactions", "#tx-count");
    assert.equal((await offers())[out], "Transfer pair with Savings <b>plus</b> · Mark both as transfer");
  });

  // Syncs every connection from the accounts page.
  async function syncAll() {
    const button = "[data-action='click->plaid-sync#sync']";
    await app.visit("/accounts", button);
    await recordCapabilityCalls(app);
    await confirmSync(app, () => app.click(button));
  }
});
