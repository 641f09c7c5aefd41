import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";
import { call, confirmSync, connectBank, recordCapabilityCalls, recordedCalls, signIn, syncStatusText } from "./lib/bank_fixtures.js";

const ROWS = `SELECT plaid_transaction_id AS id, account_id, amount, date, name, merchant_name, pending, plaid_category,
  original_date, budget_category_id, is_income, untracked, deleted_at IS NOT NULL AS deleted FROM transactions`;

describe("the accounts page", () => {
  let app;
  const cards = () =>
    app.script(`return [...document.querySelectorAll('#accounts-page .sk-card')].map((card) => ({
      title: card.querySelector('.sk-card-title').textContent,
      rows: [...card.querySelectorAll('[data-account-id]')].map((row) => row.innerText.split('\\n').filter(Boolean)),
      empty: card.querySelector('.sk-empty-inline')?.textContent ?? null,
    }));`);
  const show = () => app.visit("/accounts", "#accounts-page");

  before(async () => {
    app = await App.start({ backend: true });
    const user = await signIn(app);
    await connectBank(app, user);
    await connectBank(app, user, { institutionId: "ins_meadow", institutionName: "Meadow <i>Credit</i> Union" });
    await app.inPage(`await m.Account.findOrCreateCash();
      await m.PlaidItem.create({ user_id: 1, institution_name: 'Empty Bank' }); return null;`);
  });
  after(() => app?.quit());

  test("lists every institution with its accounts and balances; bank texts stay text", async () => {
    await show();
    const shown = await cards();
    assert.deepEqual(shown.map(({ title }) => title), ["Cash", "Empty Bank", "Fernbank", "Meadow <i>Credit</i> Union"]);
    // Account names show in capitals.
    assert.deepEqual(shown[0].rows, [["CASH", "cash · manual", "$0.00"]]);
    assert.equal(shown[1].empty, "No accounts.");
    const fernbank = await app.inPage(`return dbExec(\`SELECT name, account_type, subtype, current_balance, available_balance
      FROM accounts WHERE plaid_item_id = (SELECT id FROM plaid_items WHERE institution_name = 'Fernbank') ORDER BY name\`);`);
    const money = (n) => (n < 0 ? "-" : "") + "$" + Math.abs(n).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    assert.deepEqual(shown[2].rows, fernbank.map((a) => [
      a.name.toUpperCase(), `${a.account_type} · ${a.subtype}`, money(a.current_balance) + (a.account_type === "credit" ? " owed" : ""),
      ...(a.available_balance !== null && a.available_balance !== a.current_balance ? [`${money(a.available_balance)} available`] : []),
    ]));
    assert.equal(await app.script("return document.querySelector('#accounts-page i')"), null);
    assert.deepEqual(await app.script(`return [...document.querySelectorAll('#accounts-page [data-action]')]
      .map((b) => [b.textContent, b.dataset.action]);`), [
      ["Sync All", "click->plaid-sync#sync"],
      ["Sync from Date", "click->plaid-sync#openSyncFromDate"],
    ]);
    const items = JSON.parse(await app.script(
      "return document.querySelector('[data-controller=plaid-sync]').getAttribute('data-plaid-sync-items-value')"));
    assert.deepEqual(items.map((item) => Object.keys(item)), [["proxy_external_id", "cursor"], ["proxy_external_id", "cursor"]]);

    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      await app.windowShot(`accounts-${width}x${height}`);
    }
    await app.resize(1200, 800);
  });

  test("without any connection only the empty state, the import link and the connect links show", async () => {
    const backup = await app.inPage(`const items = await dbExec('SELECT * FROM plaid_items');
      await dbRun('DELETE FROM plaid_items'); return items;`);
    try {
      await show();
      assert.match(await app.text("#accounts-page"), /No banks connected yet/);
      assert.deepEqual(await app.script(`return [...document.querySelectorAll('#accounts-page a')]
        .map((a) => [a.textContent, a.getAttribute('data-navigate')]);`), [
        ["Import", "/imports/new"],
        ["Connect a Bank", "/banks/link"],
        ["Connect a Bank", "/banks/link"],
      ]);
      assert.equal(await app.script("return document.querySelector('[data-controller=plaid-sync]')"), null);
    } finally {
      await app.inPage(`for (const item of arguments[0]) {
          const names = Object.keys(item);
          await dbRun('INSERT INTO plaid_items (' + names.join(', ') + ') VALUES (' + names.map(() => '?').join(', ') + ')',
            names.map((name) => item[name]));
        } return null;`, backup);
    }
  });

  test("disconnect names what it deletes; cancel keeps it, Ok deletes the item, its accounts and all their transactions", async () => {
    const counts = () => app.inPage(`return (await dbExec(\`SELECT
      (SELECT COUNT(*) FROM plaid_items WHERE institution_name = 'Cash') AS items,
      (SELECT COUNT(*) FROM accounts WHERE plaid_account_id = 'cash') AS accounts,
      (SELECT COUNT(*) FROM transactions WHERE account_id IN (SELECT id FROM accounts WHERE plaid_account_id = 'cash')) AS transactions\`))[0];`);
    const disconnect = async (title) => {
      await show();
      await app.script(`[...document.querySelectorAll('#accounts-page .sk-card')]
        .find((card) => card.querySelector('.sk-card-title').textContent === arguments[0])
        .querySelector('[data-disconnect-item]').click();`, title);
      return (await app.dialog()).message;
    };
    const question = (name, accounts, transactions) =>
      `Disconnect ${name}?\n\nThis will permanently delete ${accounts} and ${transactions}.\n\nThis cannot be undone.`;

    assert.equal(await disconnect("Cash"), question("Cash", "1 account", "0 transactions"));
    await app.answerDialog("cancel");
    await app.inPage(`const cash = await m.Account.findOrCreateCash();
      const tx = (name) => m.Transaction.create({ account_id: cash.id, name, amount: 5, date: '2025-03-01', is_income: 0, untracked: 0 });
      await tx('Lunch'); const gone = await tx('Deleted by hand');
      await dbRun('UPDATE transactions SET deleted_at = ? WHERE id = ?', [new Date().toISOString(), gone.id]);
      return null;`);
    assert.equal(await disconnect("Cash"), question("Cash", "1 account", "1 transaction"));
    await app.answerDialog("cancel");
    assert.deepEqual(await counts(), { items: 1, accounts: 1, transactions: 2 });

    const meadowAccounts = await app.inPage(
      "return (await m.Account.all()).filter((a) => a.institution_name === 'Meadow <i>Credit</i> Union').length;");
    assert.equal(await disconnect("Meadow <i>Credit</i> Union"),
      question("Meadow <i>Credit</i> Union", `${meadowAccounts} accounts`, "0 transactions"));
    await app.answerDialog("cancel");

    await disconnect("Cash");
    await app.answerDialog("ok");
    await app.waitFor(async () => (await counts()).items === 0, { message: "the cash item to go" });
    assert.deepEqual(await counts(), { items: 0, accounts: 0, transactions: 0 });
    await app.waitFor(async () => !(await cards()).some((card) => card.title === "Cash"), { message: "the page without it" });
    assert.equal(await app.path(), "/accounts");
  });
});

describe("bank sync", () => {
  let app;
  let user;
  let bank;
  const control = (path, body) => app.backend.control(path, { external_id: bank.externalId, ...body });
  const rows = (where = "", ...args) => app.inPage(`return dbExec(\`${ROWS} ${where}\`, args);`, ...args);
  const rowOf = async (id) => (await rows("WHERE plaid_transaction_id = ?", id))[0];
  const localAccount = (plaidAccountId) =>
    app.inPage("return m.Account.findByPlaidAccountId(arguments[0]);", plaidAccountId);
  // Every transaction the bank holds for the connection now.
  const bankTransactionIds = async () => {
    const ids = [];
    for (let offset = 0; ;) {
      const page = await call(app, user, "get_transactions", { external_id: bank.externalId, start_date: "2000-01-01",
        end_date: new Date().toISOString().slice(0, 10), offset });
      ids.push(...page.transactions.map((t) => t.plaid_transaction_id));
      if (!page.has_more) return ids;
      offset = page.next_offset;
    }
  };
  const cursor = () => app.inPage("return (await m.PlaidItem.findByExternalId(arguments[0])).cursor;", bank.externalId);
  // What the backend holds for the user, in cents.
  const balanceCents = async () => (await call(app, user, "get_balance", {})).balance_dollars * 100;
  // The default prices: a page of changes 0.3 cents, the accounts read beside it 0.15 cents.
  const PAGE_CENTS = 0.45;
  const dollars = (cents) => `$${(cents / 100).toFixed(4)}`;
  const syncButton = "[data-action='click->plaid-sync#sync']";

  // Clicks the control's button on the page shown, confirms the price and
  // waits for the page the sync ends on (the same page, drawn again, unless told).
  const syncFrom = async (path, button, { ends } = {}) => {
    await app.visit(path, button);
    await recordCapabilityCalls(app);
    await confirmSync(app, () => app.click(button), { ends });
  };
  const syncAll = (options) => syncFrom("/accounts", "[data-action='click->plaid-sync#sync']", options);

  before(async () => {
    app = await App.start({ backend: true });
    user = await signIn(app);
  });
  beforeEach(async () => {
    await app.inPage(`for (const table of ['transactions', 'accounts', 'plaid_items']) await dbRun('DELETE FROM ' + table);
      return null;`);
    await app.backend.control("/sandbox/balance", { email: user.email, balance_cents: 100000 });
    bank = await connectBank(app, user);
  });
  after(() => app?.quit());

  test("the first sync sends no cursor, stores the mapped records and balances, and skips what the app has no account for", async () => {
    const [checking, savings, credit] = bank.accounts;
    const today = new Date().toISOString().slice(0, 10);
    // The app has no local account for the credit card.
    await app.inPage("await dbRun('DELETE FROM accounts WHERE plaid_account_id = ?', [arguments[0]]); return null;",
      credit.plaid_account_id);
    const { plaid_transaction_ids: ids } = await control("/sandbox/bank/transactions/add", {
      transactions: [
        { plaid_account_id: checking.plaid_account_id, amount: 12.5, date: "2025-02-03", name: "Corner Cafe",
          merchant_name: "Corner Cafe Ltd", category: ["Food and Drink", "Coffee"], pending: true },
        { plaid_account_id: savings.plaid_account_id, amount: -250, date: "2025-02-04", name: "Interest", merchant_name: "",
          category: [] },
        { plaid_account_id: checking.plaid_account_id, amount: 40, date: today, name: "<i>Books</i>", category: "Shopping" },
        { plaid_account_id: credit.plaid_account_id, amount: 99, date: "2025-02-06", name: "Card purchase" },
      ],
    });
    // Added and then changed before the sync: both records come on one page, the change last.
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: ids[2], amount: 41 });
    await syncAll();

    const calls = await recordedCalls(app);
    assert.deepEqual(calls[0], { capability: "sync_transactions", payload: { external_id: bank.externalId } });
    assert.deepEqual(calls.slice(0, 2).map((c) => c.capability), ["sync_transactions", "get_accounts"]);
    assert.ok(await cursor(), "the cursor is stored");
    // A record added and changed before the sync is one new row; the card's is not stored.
    const [{ count }] = await app.inPage("return dbExec('SELECT COUNT(*) AS count FROM transactions');");
    assert.equal(await syncStatusText(app), `Synced 1 bank: ${count} new, 0 updated, 0 removed · charged ${dollars(calls.length / 2 * PAGE_CENTS)}`);

    const checkingId = (await localAccount(checking.plaid_account_id)).id;
    const savingsId = (await localAccount(savings.plaid_account_id)).id;
    const base = { original_date: null, budget_category_id: null, is_income: 0, untracked: 0, deleted: 0 };
    assert.deepEqual(await rowOf(ids[0]), { ...base, id: ids[0], account_id: checkingId, amount: 12.5, date: "2025-02-03",
      name: "Corner Cafe", merchant_name: "Corner Cafe Ltd", pending: 1, plaid_category: "Food and Drink, Coffee" });
    assert.deepEqual(await rowOf(ids[1]), { ...base, id: ids[1], account_id: savingsId, amount: -250, date: "2025-02-04",
      name: "Interest", merchant_name: null, pending: 0, plaid_category: "" });
    assert.deepEqual([(await rowOf(ids[2])).plaid_category, (await rowOf(ids[2])).amount], ["Shopping", 41]);
    assert.equal(await rowOf(ids[3]), undefined);
    assert.equal(await localAccount(credit.plaid_account_id), null, "no account is created for the bank's balance");

    const balances = await call(app, user, "get_accounts", { external_id: bank.externalId });
    const stored = await localAccount(checking.plaid_account_id);
    const reported = balances.accounts.find((a) => a.plaid_account_id === checking.plaid_account_id);
    assert.deepEqual([stored.current_balance, stored.available_balance], [reported.current_balance, reported.available_balance]);

    // The transaction list draws the bank's texts as text.
    await app.visit("/transactions", "#main-content h1");
    await app.waitFor(() => app.script("return document.getElementById('main-content').innerText.includes('<i>Books</i>')"),
      { message: "the name as text" });
    assert.equal(await app.script("return document.querySelector('#main-content i')"), null);
  });

  test("a sync of several banks states its cost, then counts what it stored, what the backend charged, and shows the new balances in place", async () => {
    await connectBank(app, user, { institutionId: "ins_meadow", institutionName: "Meadow" });
    await connectBank(app, user, { institutionId: "ins_harbor", institutionName: "Harbor" });
    const [checking] = bank.accounts;
    const before = await balanceCents();
    await app.visit("/accounts", syncButton);
    await recordCapabilityCalls(app);
    let cost;
    await confirmSync(app, async () => {
      await app.click(syncButton);
      cost = await app.waitFor(() => app.script("return document.querySelector('[data-action-cost]')?.textContent"), { message: "the price" });
    });
    assert.equal(cost,
      "$0.0030 per page of up to 100 transactions, plus $0.0015 to read the accounts with each page; this sync may take several pages for each of 3 banks.");
    const pages = (await recordedCalls(app)).filter((c) => c.capability === "sync_transactions").length;
    const [{ count }] = await app.inPage("return dbExec('SELECT COUNT(*) AS count FROM transactions');");
    assert.equal(Math.round((before - (await balanceCents())) * 1000), Math.round(pages * PAGE_CENTS * 1000), "charged as stated");
    assert.equal(await syncStatusText(app), `Synced 3 banks: ${count} new, 0 updated, 0 removed · charged ${dollars(pages * PAGE_CENTS)}`);

    // Of two rows synced, the bank then changes one and removes the other,
    // and adds two more; the local balance of the checking account has gone stale.
    const { plaid_transaction_ids: [bakery, market] } = await control("/sandbox/bank/transactions/add", {
      transactions: ["Bakery", "Market"].map((name) => ({ plaid_account_id: checking.plaid_account_id, amount: 4, date: "2025-07-01", name })),
    });
    await syncAll();
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: bakery, amount: 5 });
    await control("/sandbox/bank/transactions/remove", { plaid_transaction_id: market });
    await control("/sandbox/bank/transactions/add", {
      transactions: ["Florist", "Garage"].map((name) => ({ plaid_account_id: checking.plaid_account_id, amount: 6, date: "2025-07-02", name })),
    });
    const local = await localAccount(checking.plaid_account_id);
    await app.inPage("await dbRun('UPDATE accounts SET current_balance = 1 WHERE id = ?', [arguments[0]]); return null;", local.id);
    const balanceShown = () => app.script("return document.querySelector(`[data-account-id='${arguments[0]}'] .account-balance`).textContent;", local.id);
    await app.visit("/accounts", syncButton);
    assert.equal(await balanceShown(), "$1.00");

    const charged = await balanceCents();
    await syncFrom("/accounts", syncButton);
    assert.equal(await syncStatusText(app), `Synced 3 banks: 2 new, 1 updated, 1 removed · charged ${dollars(3 * PAGE_CENTS)}`);
    assert.equal(Math.round((charged - (await balanceCents())) * 1000), Math.round(3 * PAGE_CENTS * 1000));
    assert.equal(await app.script("return window.__beforeSync"), true, "the page is drawn again, not loaded anew");
    assert.equal(await app.path(), "/accounts");
    const money = (n) => "$" + n.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    assert.equal(await balanceShown(), money(local.current_balance));
    assert.equal(await app.script("return document.querySelector('[data-sync-status]').closest('[data-controller~=plaid-sync]') !== null"), true);

    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      await app.windowShot(`accounts-synced-${width}x${height}`);
    }
    await app.resize(1200, 800);
  });

  test("later syncs resume from the cursor: removals, a user's deletion, a moved date and a settled purchase", async () => {
    const [checking] = bank.accounts;
    const added = await control("/sandbox/bank/transactions/add", {
      transactions: ["Groceries", "Gym", "Refund", "Taxi"].map((name, i) => ({
        plaid_account_id: checking.plaid_account_id, amount: 10 + i, date: `2025-03-0${i + 1}`, name, pending: name === "Taxi",
      })),
    });
    const [groceries, gym, refund, taxi] = added.plaid_transaction_ids;
    await syncAll();
    const firstCursor = await cursor();

    // The user deletes the gym row and moves the refund; the bank then
    // removes the groceries, changes the gym and the refund, and settles the taxi.
    await app.inPage(`const id = async (p) => (await dbExec('SELECT id FROM transactions WHERE plaid_transaction_id = ?', [p]))[0].id;
      await dbRun('UPDATE transactions SET deleted_at = ? WHERE id = ?', [new Date().toISOString(), await id(arguments[0])]);
      await m.Transaction.updateDate(await id(arguments[1]), '2025-04-20'); return null;`, gym, refund);
    await control("/sandbox/bank/transactions/remove", { plaid_transaction_id: groceries });
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: gym, amount: 55 });
    await control("/sandbox/bank/transactions/modify", { plaid_transaction_id: refund, date: "2025-03-15", name: "Refund fixed" });
    const settled = await control("/sandbox/bank/transactions/settle", { plaid_transaction_id: taxi });
    await syncAll();

    assert.deepEqual((await recordedCalls(app))[0].payload, { external_id: bank.externalId, cursor: firstCursor });
    // The settled purchase is new; the gym row the user deleted is updated but not removed again.
    assert.equal(await syncStatusText(app), `Synced 1 bank: 1 new, 2 updated, 2 removed · charged ${dollars(PAGE_CENTS)}`);
    const cases = [
      // bank id, what the row must show
      [groceries, { deleted: 1 }],
      [gym, { deleted: 1, amount: 55 }],
      [refund, { deleted: 0, date: "2025-03-15", original_date: "2025-03-03", name: "Refund fixed" }],
      [taxi, { deleted: 1 }],
      [settled.plaid_transaction_id, { deleted: 0, pending: 0, name: "Taxi" }],
    ];
    for (const [id, expected] of cases) {
      const row = await rowOf(id);
      assert.deepEqual(Object.fromEntries(Object.keys(expected).map((key) => [key, row[key]])), expected, id);
    }
    const listed = await app.inPage("return (await m.Transaction.all()).map((t) => t.plaid_transaction_id);");
    assert.deepEqual([groceries, gym, taxi].filter((id) => listed.includes(id)), [], "removed and deleted rows are not listed");
  });

  test("a sync of several pages shows its progress in its button and runs once however often it is clicked", async () => {
    await control("/sandbox/bank/transactions/add", { count: 250 });
    await app.visit("/accounts", "[data-action='click->plaid-sync#sync']");
    await recordCapabilityCalls(app);
    // Every label the button shows, in order.
    await app.script(`const button = document.querySelector("[data-action='click->plaid-sync#sync']");
      sessionStorage.setItem('e2e_labels', JSON.stringify([button.textContent]));
      new MutationObserver(() => {
        const labels = JSON.parse(sessionStorage.getItem('e2e_labels'));
        const label = button.textContent + (button.disabled ? ' (disabled)' : '');
        if (labels.at(-1) !== label) labels.push(label);
        sessionStorage.setItem('e2e_labels', JSON.stringify(labels));
      }).observe(button, { childList: true, characterData: true, subtree: true, attributes: true });
      window.__beforeSync = true;
      button.click(); button.click();`);
    await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-confirm-answer=yes]'))"), { message: "the price" });
    await app.script("document.querySelector(\"[data-action='click->plaid-sync#sync']\").click()");
    assert.equal(await app.script("return document.querySelectorAll('[data-confirm-answer=yes]').length"), 1);
    await app.click("[data-confirm-answer=yes]");
    await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-sync-status]'))"),
      { timeout: 30000, message: "the sync" });

    const labels = JSON.parse(await app.script("return sessionStorage.getItem('e2e_labels')"));
    // The button may or may not be seen disabled before its text changes.
    assert.deepEqual(labels.filter((label) => label !== "Sync All (disabled)"),
      ["Sync All", "Syncing… (disabled)", "Syncing (more pages)… (disabled)"]);
    const calls = (await recordedCalls(app)).map((c) => c.capability);
    const pages = calls.filter((name) => name === "sync_transactions").length;
    assert.ok(pages >= 3, `${pages} pages`);
    assert.deepEqual(calls, Array.from({ length: pages }, () => ["sync_transactions", "get_accounts"]).flat());
    const [{ count }] = await app.inPage("return dbExec('SELECT COUNT(*) AS count FROM transactions');");
    assert.ok(count >= 250, `${count} rows`);
    assert.equal(await syncStatusText(app),
      `Synced 1 bank: ${count} new, 0 updated, 0 removed · charged ${dollars(pages * PAGE_CENTS)}`);
  });

  test("a balance that runs out half way keeps the pages stored, and the next sync resumes after them", async () => {
    await control("/sandbox/bank/transactions/add", { count: 250 });
    // One page costs a sync and an accounts call: 0.3 + 0.15 cents. One cent pays for two pages.
    await app.backend.control("/sandbox/balance", { email: user.email, balance_cents: 1 });
    await syncAll({ ends: "/billing" });
    assert.deepEqual((await recordedCalls(app)).map((c) => c.capability),
      ["sync_transactions", "get_accounts", "sync_transactions", "get_accounts", "sync_transactions"]);
    const [{ count: kept }] = await app.inPage("return dbExec('SELECT COUNT(*) AS count FROM transactions');");
    const stoppedAt = await cursor();
    assert.ok(kept > 0 && stoppedAt, "two pages and their cursor are stored");

    await app.backend.control("/sandbox/balance", { email: user.email, balance_cents: 100000 });
    await syncAll();
    assert.deepEqual((await recordedCalls(app))[0].payload, { external_id: bank.externalId, cursor: stoppedAt });
    // Nothing was lost or stored twice on the way: the app holds what the bank holds.
    const live = await app.inPage("return (await m.Transaction.all()).map((t) => t.plaid_transaction_id).sort();");
    assert.ok(live.length > kept);
    assert.deepEqual(live, (await bankTransactionIds()).sort());
  });

  test("with no balance the first page goes to the billing page and nothing is written", async () => {
    await control("/sandbox/bank/transactions/add", { count: 5 });
    await app.backend.control("/sandbox/balance", { email: user.email, balance_cents: 0 });
    const before = await app.inPage("return dbExec('SELECT * FROM accounts ORDER BY id');");
    await syncAll({ ends: "/billing" });
    assert.deepEqual(await rows(), []);
    assert.equal(await cursor(), null);
    assert.deepEqual(await app.inPage("return dbExec('SELECT * FROM accounts ORDER BY id');"), before);
  });

  test("a bank that fails is named in the result line with its reason; the other banks still sync and the button comes back", async () => {
    const meadow = await connectBank(app, user, { institutionId: "ins_meadow", institutionName: "Meadow <i>Credit</i> Union" });
    await app.inPage("await dbRun('UPDATE plaid_items SET cursor = ? WHERE proxy_external_id = ?', ['not-a-cursor', arguments[0]]); return null;",
      meadow.externalId);
    const before = await balanceCents();
    await syncFrom("/accounts", syncButton);

    const [{ count }] = await app.inPage("return dbExec('SELECT COUNT(*) AS count FROM transactions');");
    assert.ok(count > 0, "Fernbank's rows are stored");
    // Fernbank's pages are charged, each with its accounts read; Meadow's refused call is not.
    const pages = (await recordedCalls(app)).filter((c) => c.capability === "get_accounts").length;
    assert.equal(Math.round((before - (await balanceCents())) * 1000), Math.round(pages * PAGE_CENTS * 1000));
    assert.equal(await syncStatusText(app), `Synced 1 bank: ${count} new, 0 updated, 0 removed · ` +
      `Sync failed for Meadow <i>Credit</i> Union: cursor is not a cursor of this connection · charged ${dollars(pages * PAGE_CENTS)}`);
    assert.equal(await app.script("return document.querySelector('[data-sync-status] i')"), null, "the bank's name stays text");
    assert.deepEqual(await app.openDialogs(), [], "no native dialog");
    assert.deepEqual(await app.script("const b = document.querySelector(arguments[0]); return [b.textContent, b.disabled];", syncButton),
      ["Sync All", false]);
  });

  test("a price that cannot be asked says so beside the button and syncs nothing", async () => {
    await app.visit("/accounts", syncButton);
    await recordCapabilityCalls(app);
    // The price is asked where the backend has no such path.
    await app.script("localStorage.setItem('zelk_base_url', arguments[0]);", `${app.backend.baseUrl}/nowhere`);
    try {
      await app.click(syncButton);
      await app.waitFor(() => syncStatusText(app), { message: "the result line" });
    } finally {
      await app.script("localStorage.setItem('zelk_base_url', arguments[0]);", app.backend.baseUrl);
    }
    assert.match(await syncStatusText(app), /^Sync failed: /);
    assert.deepEqual(await recordedCalls(app), []);
    assert.deepEqual(await app.script("const b = document.querySelector(arguments[0]); return [b.textContent, b.disabled];", syncButton),
      ["Sync All", false]);
  });

  test("declining the price changes nothing and leaves the button as it was", async () => {
    await control("/sandbox/bank/transactions/add", { count: 3 });
    const button = "[data-action='click->plaid-sync#sync']";
    await app.visit("/accounts", button);
    await recordCapabilityCalls(app);
    await app.click(button);
    await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-confirm-answer=no]'))"), { message: "the price" });
    await app.click("[data-confirm-answer=no]");
    assert.deepEqual(await app.script("const b = document.querySelector(arguments[0]); return [b.textContent, b.disabled];", button),
      ["Sync All", false]);
    assert.deepEqual(await recordedCalls(app), []);
    assert.deepEqual(await rows(), []);
  });

  test("the dashboard's Sync Banks and the transaction list's Sync run the same sync and draw their page again with its result", async () => {
    // The dashboard shows its heading and buttons for a month with a budget.
    await app.inPage(`const month = (await import('/slabkit/slabkit.js')).currentMonth();
      await m.Budget.findOrCreateForMonth(month, 1); return null;`);
    // The bank's history first, so each sync below brings one row: today's, which both pages list first.
    await syncAll();
    const today = new Date().toISOString().slice(0, 10);
    for (const path of ["/", `/transactions?month=${today.slice(0, 7)}`]) {
      const name = `From ${path.split("?")[0]}`;
      const { plaid_transaction_ids: [id] } = await control("/sandbox/bank/transactions/add", {
        transactions: [{ amount: 3, date: today, name }],
      });
      await syncFrom(path, syncButton);
      assert.equal((await rowOf(id))?.name, name);
      assert.equal(await app.path(), path);
      assert.equal(await app.script("return window.__beforeSync"), true, "the page is drawn again, not loaded anew");
      assert.ok(await app.script("return document.getElementById('main-content').textContent.includes(arguments[0])", name),
        `${path} lists the new row`);
      assert.equal(await syncStatusText(app), `Synced 1 bank: 1 new, 0 updated, 0 removed · charged ${dollars(PAGE_CENTS)}`, path);
    }
  });

  test("sync from a date fetches the period again, saves what is missing and removes duplicates", async () => {
    const [checking] = bank.accounts;
    const { plaid_transaction_ids: ids } = await control("/sandbox/bank/transactions/add", {
      transactions: [
        { plaid_account_id: checking.plaid_account_id, amount: 7, date: "2025-06-02", name: "Bakery" },
        { plaid_account_id: checking.plaid_account_id, amount: 8, date: "2025-06-03", name: "Market" },
      ],
    });
    // An earlier copy of the market purchase under another bank id, as a
    // pending version would be; it stays, the later copy goes.
    const checkingId = (await localAccount(checking.plaid_account_id)).id;
    await app.inPage(`await m.Transaction.upsertByPlaidId('pending-market', { account_id: arguments[0], amount: 8,
      date: '2025-06-03', name: 'Market', pending: 1 }); return null;`, checkingId);

    await app.visit("/accounts", "[data-action='click->plaid-sync#openSyncFromDate']");
    await recordCapabilityCalls(app);
    await app.click("[data-action='click->plaid-sync#openSyncFromDate']");
    const yearAgo = new Date();
    yearAgo.setUTCFullYear(yearAgo.getUTCFullYear() - 1);
    assert.equal(await app.script("return document.getElementById('sync-from-date-input').value"), yearAgo.toISOString().slice(0, 10));
    assert.match(await app.text("#modal"), /Fetches all transactions from this date through today and saves any that are missing\./);
    await app.asyncScript("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
    await app.windowShot("sync-from-date");
    await app.script("document.getElementById('sync-from-date-input').value = '2025-06-01';");
    let cost;
    await confirmSync(app, async () => {
      await app.click("#sync-from-date-submit");
      cost = await app.waitFor(() => app.script("return document.querySelector('[data-action-cost]')?.textContent"), { message: "the price" });
    });
    assert.equal(cost, "$0.0030 per page of up to 100 transactions; this fetch may take several pages.");
    assert.equal(await app.script("return document.getElementById('modal').childElementCount"), 0, "the dialog is closed");
    const pages = (await recordedCalls(app)).length;
    assert.equal(await syncStatusText(app), `Fetched 1 bank from 2025-06-01 · charged ${dollars(pages * 0.3)}`);

    const [first] = await recordedCalls(app);
    assert.deepEqual(first, { capability: "get_transactions", payload: { external_id: bank.externalId, start_date: "2025-06-01",
      end_date: new Date().toISOString().slice(0, 10), offset: 0 } });
    assert.equal((await rowOf(ids[0]))?.name, "Bakery");
    assert.equal(await rowOf(ids[1]), undefined, "the later copy is removed");
    assert.equal((await rowOf("pending-market"))?.name, "Market");
    assert.equal(await cursor(), null, "a fetch by date leaves the cursor alone");
  });
});
