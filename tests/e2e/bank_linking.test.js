import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App, BINARY } from "./lib/app.js";

const SHELL = "const shell = await import('/js/vendor/shell-bindings.js');";
const STATE = "state-of-the-latest-hand-off";

const account = (id, overrides = {}) => ({
  plaid_account_id: id,
  name: "Everyday Checking",
  official_name: "Everyday Checking Account",
  account_type: "depository",
  subtype: "checking",
  current_balance: 120.5,
  available_balance: 100,
  mask: "0000",
  ...overrides,
});
const data = (result) => Buffer.from(JSON.stringify(result)).toString("base64url");
const successLink = (result, state = STATE) =>
  `tallyfern://plaid-link-success?data=${data(result)}${state === null ? "" : `&state=${encodeURIComponent(state)}`}`;

describe("bank link results in the main window", () => {
  let app;
  const page = (body, ...args) => app.inPage(body, ...args);
  const stored = () =>
    page(`return {
      items: await dbExec('SELECT id, institution_name, proxy_external_id, item_id, access_token FROM plaid_items ORDER BY id'),
      accounts: await dbExec('SELECT id, plaid_item_id, plaid_account_id, name, mask, current_balance FROM accounts ORDER BY id'),
    };`);
  // The desktop hands a link to the running app as a second start's argument.
  const openLink = async (link) => assert.equal((await app.run(BINARY, [link])).code, 0);
  const warnings = () => app.script("return window.__warnings");

  before(async () => {
    app = await App.start();
    // The start page is drawn first, so it cannot overwrite a page a test opens.
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content h1'))"), { message: "the start page" });
  });
  after(() => app?.quit());
  beforeEach(async () => {
    await page(`for (const table of ['transactions', 'accounts', 'plaid_items']) await dbRun('DELETE FROM ' + table);
      localStorage.setItem('plaid_link_state', arguments[0]); return null;`, STATE);
    await app.visit("/data", "#main-content h1");
    await app.script(`window.__warnings = [];
      const warn = console.warn.bind(console);
      console.warn = (...args) => { window.__warnings.push(args.join(' ')); warn(...args); };`);
  });

  test("a success link with the state of the latest hand-off is stored and shows the accounts", async () => {
    await openLink(successLink({ external_id: "ext-1", institution_name: "First <b>Bank</b>", accounts: [account("a1")] }));
    await app.waitFor(async () => (await app.path()) === "/accounts", { message: "the accounts page" });
    const { items, accounts } = await stored();
    assert.deepEqual(items.map(({ id, ...item }) => item), [
      { institution_name: "First <b>Bank</b>", proxy_external_id: "ext-1", item_id: "ext-1", access_token: "proxy" },
    ]);
    assert.deepEqual(accounts.map(({ id, ...row }) => row), [
      { plaid_item_id: items[0].id, plaid_account_id: "a1", name: "Everyday Checking", mask: "0000", current_balance: 120.5 },
    ]);
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#accounts-page .sk-card'))"));
    assert.equal(await app.script("return document.querySelector('#accounts-page .sk-card-title').textContent"),
      "First <b>Bank</b>");
  });

  test("success links that no hand-off of this app started store nothing and leave the page", async () => {
    const result = { external_id: "ext-forged", institution_name: "Forged", accounts: [account("f1")] };
    for (const link of [successLink(result, null), successLink(result, "guessed"), successLink(result, "")]) {
      await openLink(link);
    }
    await app.waitFor(async () => (await warnings()).length >= 3, { message: "the warnings" });
    assert.equal(await app.path(), "/data");
    assert.deepEqual(await stored(), { items: [], accounts: [] });

    // Before any hand-off there is no state to match at all.
    await page("localStorage.removeItem('plaid_link_state'); return null;");
    await openLink(successLink(result, STATE));
    await app.waitFor(async () => (await warnings()).length >= 4, { message: "the warning" });
    assert.deepEqual(await stored(), { items: [], accounts: [] });
  });

  test("links that cannot be used change nothing; a broken result with the right state asks for a new link", async () => {
    const cases = [
      // link, where the main window is afterwards
      ["tallyfern://plaid-link-exit", "/data"],
      ["tallyfern://something-else?data=x", "/data"],
      [`tallyfern://plaid-link-success?state=${STATE}`, "/data"],
      [`tallyfern://plaid-link-success?data=not-json&state=${STATE}`, "/banks/link"],
      [successLink({ external_id: "ext-1", accounts: [{ name: "no id" }] }), "/banks/link"],
      [successLink({ external_id: "ext-1", accounts: [account("x", { mask: 7 })] }), "/banks/link"],
      [`tallyfern://plaid-link-success?data=${"A".repeat(70000)}&state=${STATE}`, "/banks/link"],
      ["tallyfern://plaid-link-billing", "/billing"],
    ];
    for (const [link, path] of cases) {
      await app.visit("/data", "#main-content h1");
      await openLink(link);
      if (path === "/data") {
        // An exit link says nothing to the main window; the others leave a warning.
        if (!link.includes("exit")) await app.waitFor(async () => (await warnings()).length, { message: link });
        await app.script("window.__warnings = []");
      }
      await app.waitFor(async () => (await app.path()) === path, { message: `${path} after ${link.slice(0, 60)}` });
    }
    assert.deepEqual(await stored(), { items: [], accounts: [] });
  });

  test("reconnecting with new account ids keeps the local accounts and their transactions; no name, no mask, no match", async () => {
    await openLink(successLink({
      external_id: "ext-old",
      institution_name: "First Bank",
      accounts: [account("old-checking"), account("old-savings", { subtype: "savings", mask: "1111" }), account("old-nomask", { mask: null })],
    }));
    await app.waitFor(async () => (await stored()).accounts.length === 3, { message: "the first link" });
    const [checking, savings, noMask] = (await stored()).accounts.map((row) => row.id);
    const oldItem = (await stored()).items[0].id;
    await page(`await m.Transaction.create({ account_id: arguments[0], name: 'Coffee', amount: 4, date: '2025-01-02', is_income: 0, untracked: 0 });
      return null;`, checking);

    await openLink(successLink({
      external_id: "ext-new",
      institution_name: "First Bank",
      accounts: [
        account("new-checking", { current_balance: 99 }),
        account("new-savings", { subtype: "savings", mask: "1111" }),
        account("new-nomask", { mask: null }),
      ],
    }));
    await app.waitFor(async () => (await stored()).accounts.some((row) => row.plaid_account_id === "new-nomask"),
      { message: "the second link" });
    const { items, accounts } = await stored();
    const newItem = items[1].id;
    assert.deepEqual(accounts.map(({ id, plaid_item_id, plaid_account_id, current_balance }) =>
      [id, plaid_item_id, plaid_account_id, current_balance]), [
      [checking, newItem, "new-checking", 99],
      [savings, newItem, "new-savings", 120.5],
      [noMask, oldItem, "old-nomask", 120.5],
      [noMask + 1, newItem, "new-nomask", 120.5],
    ]);
    assert.deepEqual(await page("return dbExec('SELECT account_id, name FROM transactions');"), [{ account_id: checking, name: "Coffee" }]);

    // Without an institution name the item is "Unknown", and only the Plaid
    // account id matches: the same mask, type and subtype find nothing.
    await openLink(successLink({ external_id: "ext-anon", accounts: [account("anon", { mask: "1111", subtype: "savings" })] }));
    await app.waitFor(async () => (await stored()).accounts.some((row) => row.plaid_account_id === "anon"),
      { message: "the nameless link" });
    const after = await stored();
    assert.equal(after.items[2].institution_name, "Unknown");
    assert.deepEqual(after.accounts.at(-1), { id: noMask + 2, plaid_item_id: after.items[2].id, plaid_account_id: "anon",
      name: "Everyday Checking", mask: "1111", current_balance: 120.5 });
  });

  test("after a reload the last success link is read again and stores the same records", async () => {
    await openLink(successLink({ external_id: "ext-1", institution_name: "First Bank", accounts: [account("a1")] }));
    await app.waitFor(async () => (await app.path()) === "/accounts", { message: "the accounts page" });
    const first = await stored();

    await app.visit("/data", "#main-content h1");
    await app.script("window.__reloading = true; location.reload();");
    await app.waitFor(() => app.script("return window.__reloading === undefined && Boolean(document.getElementById('main-content'))"),
      { message: "the reload" });
    await app.waitFor(async () => (await app.path()) === "/accounts", { message: "the accounts page after the reload" });
    assert.deepEqual(await stored(), first);
  });
});

describe("the link page and the bank window", () => {
  let app;
  const windows = () => app.asyncScript(`return window.__TALLYFERN__.invoke("window:get_all_windows")`);
  const statusText = () => app.script("return document.getElementById('plaid-status')?.innerText.trim().split('\\n')[0] ?? null");
  const bankHandle = async () => {
    const main = await app.driver.getWindowHandle();
    return app.waitFor(async () => (await app.driver.getAllWindowHandles()).find((handle) => handle !== main));
  };
  // Runs a body in the bank window and comes back to the main window.
  const inBankWindow = async (body, ...args) => {
    const main = await app.driver.getWindowHandle();
    await app.driver.switchTo().window(await bankHandle());
    try {
      return await app.asyncScript(`while (!window.__TALLYFERN__) await new Promise((r) => setTimeout(r, 20)); ${body}`, ...args);
    } finally {
      await app.driver.switchTo().window(main);
    }
  };
  // The window's pixels follow the page a few frames later.
  const settle = async () => {
    await app.asyncScript("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
    await new Promise((resolve) => setTimeout(resolve, 500));
  };
  // The bank window without a backend to talk to shows its error box.
  const shootBankWindow = async () => {
    const main = await app.driver.getWindowHandle();
    await app.driver.switchTo().window(await bankHandle());
    try {
      await app.waitFor(() => app.script("return !document.getElementById('plaid-link-error').classList.contains('hidden')"),
        { message: "the bank window's error" });
      await settle();
      await app.windowShot("bank-window-error", { title: "Connect a Bank" });
    } finally {
      await app.driver.switchTo().window(main);
    }
  };
  const closeBankWindowByHand = async () => {
    const main = await app.driver.getWindowHandle();
    await app.driver.switchTo().window(await bankHandle());
    await app.driver.close();
    await app.driver.switchTo().window(main);
    await app.waitFor(async () => (await windows()).length === 1, { message: "the bank window to close" });
  };

  before(async () => {
    app = await App.start();
    // The start page is drawn first, so it cannot overwrite a page a test opens.
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content h1'))"), { message: "the start page" });
  });
  after(() => app?.quit());

  test("closing the bank window by hand delivers nothing; a second link page while it is open says why it cannot open", async () => {
    await app.visit("/banks/link", "#plaid-status-text");
    assert.equal(await statusText(), "Opening bank connection…");
    await app.waitFor(async () => (await windows()).includes("plaid-link"), { message: "the bank window" });
    assert.equal(await inBankWindow("return document.title;"), "Connect a Bank — Tallyfern");
    await shootBankWindow();
    await closeBankWindowByHand();
    assert.equal(await statusText(), "Opening bank connection…");
    assert.equal(await app.path(), "/banks/link");
    // Narrow first: each resize draws the whole window again, also where the bank window was.
    for (const [width, height] of [[700, 500], [1200, 800]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width === width, { message: `${width} wide` });
      await app.windowShot(`banks-link-${width}x${height}`);
    }

    await app.visit("/banks/link", "#plaid-status-text");
    await app.waitFor(async () => (await windows()).includes("plaid-link"), { message: "the bank window" });
    await app.visit("/banks/link", "#plaid-status");
    await app.waitFor(async () => (await statusText()).startsWith("Could not"), { message: "the error" });
    assert.equal(await statusText(), "Could not open bank connection window: a window with label 'plaid-link' already exists");
    await closeBankWindowByHand();
  });

  test("the result event: exit leaves the link page for the accounts, success is stored, billing opens the billing page", async () => {
    const cases = [
      // result, where the main window goes
      [{ type: "plaid-link-exit" }, "/accounts"],
      [{ type: "plaid-link-billing" }, "/billing"],
      [{ type: "plaid-link-success", external_id: "ext-ev", institution_name: "Event Bank", accounts: [account("ev1")] }, "/accounts"],
    ];
    for (const [result, path] of cases) {
      await app.visit("/banks/link", "#plaid-status-text");
      await app.waitFor(async () => (await windows()).includes("plaid-link"), { message: "the bank window" });
      await inBankWindow(`${SHELL}
        await shell.emit("plaid-link-result", arguments[0]);
        setTimeout(() => shell.getCurrentWebviewWindow().close(), 50);
        return null;`, result);
      await app.waitFor(async () => (await app.path()) === path, { message: `${result.type} to ${path}` });
      await app.waitFor(async () => (await windows()).length === 1, { message: "the bank window to close" });
    }
    assert.deepEqual(await app.inPage("return dbExec('SELECT plaid_account_id FROM accounts');"), [{ plaid_account_id: "ev1" }]);

    // An exit event that arrives once the user has left the link page moves nothing.
    await app.visit("/banks/link", "#plaid-status-text");
    await app.waitFor(async () => (await windows()).includes("plaid-link"), { message: "the bank window" });
    await app.visit("/data", "#main-content h1");
    await inBankWindow(`${SHELL} await shell.emit("plaid-link-result", { type: "plaid-link-exit" }); return null;`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await app.path(), "/data");
    await closeBankWindowByHand();
  });

  test("a result that cannot be stored shows why in the status card", async () => {
    await app.visit("/banks/link", "#plaid-status-text");
    await app.waitFor(async () => (await windows()).includes("plaid-link"), { message: "the bank window" });
    await inBankWindow(`${SHELL}
      await shell.emit("plaid-link-result", { type: "plaid-link-success", external_id: "ext-bad", accounts: [{ name: "no id" }] });
      return null;`);
    await app.waitFor(async () => (await statusText())?.startsWith("Error saving data: "), { message: "the error" });
    assert.match(await statusText(), /NOT NULL constraint failed: accounts\.plaid_account_id/);
    await closeBankWindowByHand();
  });
});
