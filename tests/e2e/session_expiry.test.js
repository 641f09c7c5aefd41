// A session whose access token lasts seconds, as a long-running app sees it
// after a quarter of an hour: every page's backend call renews it without a
// word, the renewed tokens land in the credential store, a refused renewal
// leads to the sign-in page and back, and "Sign out" ends the session.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";
import { confirmSync, connectBank, signIn } from "./lib/bank_fixtures.js";
import { request } from "../lib/backend_server.js";

const { By, until } = webdriver;

const ACCESS_SECONDS = 4;
const SYNC_ALL = "[data-action='click->plaid-sync#sync']";
const BILLING = "[data-controller=billing]";
const claims = (jwt) => JSON.parse(Buffer.from(jwt.split(".")[1], "base64url"));
const tokensOf = ({ zelk_token, zelk_refresh_token }) => ({ zelk_token, zelk_refresh_token });

// The session the page itself serves its client from.
const PAGE_SESSION = `const { authStoreShell } = await import('/js/auth_store_shell.js');
  return { zelk_token: authStoreShell.getItem('zelk_token'), zelk_refresh_token: authStoreShell.getItem('zelk_refresh_token') };`;

// Counts the refresh requests the page sends from now on.
const COUNT_REFRESHES = `window.__refreshes = 0;
  if (window.__countingRefreshes) return;
  window.__countingRefreshes = true;
  const realFetch = window.fetch;
  window.fetch = (input, init) => {
    if (String(input).endsWith('/api/auth/refresh')) window.__refreshes += 1;
    return realFetch(input, init);
  };`;

const windows = (app) => app.asyncScript(`return window.__TALLYFERN__.invoke("window:get_all_windows")`);

async function switchToBankWindow(app) {
  const main = await app.driver.getWindowHandle();
  await app.waitFor(async () => (await windows(app)).includes("plaid-link"), { message: "the bank window" });
  const bank = await app.waitFor(async () => (await app.driver.getAllWindowHandles()).find((handle) => handle !== main));
  await app.driver.switchTo().window(bank);
  return main;
}

// Signs in at the sandbox institution that asks for credentials inside Link.
async function signInInsideLink(driver) {
  await (await driver.wait(until.elementLocated(By.css('[data-institution-id="ins_fernbank"]')), 15000)).click();
  await (await driver.wait(until.elementLocated(By.css("input[name=username]")), 5000)).sendKeys("user_good");
  await driver.findElement(By.css("input[name=password]")).sendKeys("pass_good");
  await driver.findElement(By.css("button[type=submit]")).click();
}

describe("a session whose access token has expired", () => {
  let app;
  let user;
  let bank;

  const inApp = () => app.script("return Boolean(document.getElementById('app-nav'))");
  const onSignInPage = async (search = "") =>
    (await app.path()) === `/auth.html${search}` && (await app.script("return Boolean(document.getElementById('login-form'))"));
  const billingBalance = () =>
    app.waitFor(async () => {
      const balance = await app.script(`return document.querySelector('[data-billing-target=balance]')?.textContent`);
      return balance && balance !== "Loading…" && balance;
    }, { timeout: 20000, message: "the balance" });

  /** Waits until the access token `session` holds has expired at the backend and in the app. */
  const outlive = (session) => sleep(Math.max(0, claims(session.zelk_token).exp * 1000 - Date.now()) + 1100);

  /**
   * Signs the app in afresh (the start document loads again to read the
   * session) and waits until the access token it then holds has expired.
   * Returns that session.
   */
  const expiredSession = async () => {
    const { body } = await request(app.backend.baseUrl, "/api/auth/login", {
      method: "POST",
      body: { email: user.email, password: user.password },
    });
    await app.storeSession({ zelk_token: body.token, zelk_refresh_token: body.refresh_token });
    await app.useBackend(app.backend.baseUrl);
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content h1'))"), { message: "the start page" });
    const session = await app.storedSession();
    await outlive(session);
    return session;
  };

  /** The app renewed the tokens of `held`: the credential store holds the new pair, the same the page uses. */
  const assertRenewedFrom = async (held) => {
    const stored = await app.storedSession();
    assert.notEqual(stored.zelk_refresh_token, held.zelk_refresh_token, "the refresh token was rotated");
    assert.ok(claims(stored.zelk_token).exp > claims(held.zelk_token).exp, "a newer access token is stored");
    assert.deepEqual(await app.asyncScript(PAGE_SESSION), tokensOf(stored));
    return stored;
  };

  const signInOnPage = async () => {
    await app.type("#login-email", user.email);
    await app.type("#login-password", user.password);
    await app.click("#login-form button[type=submit]");
  };

  before(async () => {
    app = await App.start({ backend: true });
    user = await signIn(app);
    bank = await connectBank(app, user);
    await app.backend.control("/sandbox/token_lifetime", { access_seconds: ACCESS_SECONDS });
  });
  after(() => app?.quit());

  test("Sync All confirms its price and stores the bank's rows with no error; the next start signs in with the renewed tokens", async () => {
    const [checking] = bank.accounts;
    const { plaid_transaction_ids: [added] } = await app.backend.control("/sandbox/bank/transactions/add", {
      external_id: bank.externalId,
      transactions: [{ plaid_account_id: checking.plaid_account_id, amount: 12.5, date: "2025-02-03", name: "Corner Cafe" }],
    });
    const held = await expiredSession();

    await app.visit("/accounts", SYNC_ALL);
    await confirmSync(app, () => app.click(SYNC_ALL));
    assert.deepEqual(await app.openDialogs(), [], "no error is shown");
    const stored = await app.inPage("return dbExec('SELECT name FROM transactions WHERE plaid_transaction_id = ?', [arguments[0]]);", added);
    assert.deepEqual(stored, [{ name: "Corner Cafe" }]);
    const renewed = await assertRenewedFrom(held);

    // Once the renewed access token has expired too, the start renews it with
    // the stored refresh token, which the backend takes only if it is the
    // latest one.
    await outlive(renewed);
    await app.restart();
    await app.waitFor(async () => (await app.path()) === "/" && (await inApp()), { message: "the app, not the sign-in page" });
  });

  test("a bank linked in the bank window renews there; the main window's billing page then uses those tokens with one refresh", async () => {
    const held = await expiredSession();
    const items = () => app.inPage("return (await dbExec('SELECT COUNT(*) AS n FROM plaid_items'))[0].n;");
    const itemsBefore = await items();

    await app.visit("/banks/link", "#plaid-status-text");
    const main = await switchToBankWindow(app);
    try {
      await signInInsideLink(app.driver);
    } finally {
      await app.driver.switchTo().window(main);
    }
    await app.waitFor(async () => (await app.path()) === "/accounts", { timeout: 30000, message: "the accounts page" });
    await app.waitFor(async () => (await items()) === itemsBefore + 1, { message: "the new connection stored" });

    // The bank window rotated the tokens; this window's page still holds the
    // retired pair, whose refresh token the backend would take for a stolen one.
    const rotated = await app.storedSession();
    assert.notEqual(rotated.zelk_refresh_token, held.zelk_refresh_token, "the bank window rotated the tokens");
    assert.deepEqual(await app.asyncScript(PAGE_SESSION), tokensOf(held), "the main window still holds the retired pair");
    await outlive(rotated);

    await app.script(COUNT_REFRESHES);
    await app.visit("/billing", BILLING);
    assert.match(await billingBalance(), /^\$\d+\.\d\d$/);
    assert.equal(await app.path(), "/billing");
    assert.equal(await app.script("return window.__refreshes"), 1, "the page's three calls share one refresh");
    await assertRenewedFrom(rotated);

    // The usage list names what was paid for.
    const names = await app.script(`return [...document.querySelectorAll('[data-billing-target=usageBody] tr td:first-child .font-semibold')]
      .map((name) => [name.textContent, name.title]);`);
    for (const expected of [["Bank transactions", "sync_transactions"], ["Bank accounts", "get_accounts"]]) {
      assert.ok(names.some((name) => name[0] === expected[0] && name[1] === expected[1]), `${expected[0]} in ${JSON.stringify(names)}`);
    }
  });

  test("a refresh the backend refuses leads to the sign-in page, and signing in there returns to the same page", async () => {
    const cases = [
      // where the refusal comes, the page, the way back, what the page does once back
      ["billing page", "/billing", "?return=%2Fbilling", async () => assert.match(await billingBalance(), /^\$\d+\.\d\d$/)],
      ["bank window", "/banks/link", "?return=%2Fbanks%2Flink", async () => {
        // The link starts again: its bank window gets a link session and shows Link, which is closed here.
        const main = await switchToBankWindow(app);
        try {
          await (await app.driver.wait(until.elementLocated(By.css("[data-link-action=close]")), 15000)).click();
        } finally {
          await app.driver.switchTo().window(main);
        }
        await app.waitFor(async () => (await windows(app)).length === 1, { message: "the bank window to close" });
      }],
    ];
    for (const [where, path, back, thenOnPage] of cases) {
      await expiredSession();
      await app.backend.control("/sandbox/revoke_sessions", { email: user.email });

      // The page may draw, meet the refusal and leave within a few
      // milliseconds, before any poll sees it; the way back in the sign-in
      // page's address names the page the refusal came to.
      await app.go(path);
      await app.waitFor(() => onSignInPage(back), { timeout: 20000, message: `the sign-in page from the ${where}` });
      assert.deepEqual(await windows(app), ["main"], `${where}: only the main window is left`);
      assert.deepEqual(await app.openDialogs(), [], `${where}: no error is shown on the way`);
      assert.equal(await app.text("#login-note"), "Your session has ended. Sign in to go back to where you were.", where);
      if (where === "billing page") {
        for (const [width, height] of [[700, 500], [1200, 800]]) {
          await app.resize(width, height);
          await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
          await app.windowShot(`sign-in-after-session-ended-${width}x${height}`);
        }
      }
      const cleared = await app.storedSession();
      assert.deepEqual([cleared.zelk_token, cleared.zelk_refresh_token], ["", ""], where);

      await signInOnPage();
      await app.waitFor(async () => (await app.path()) === path, { timeout: 20000, message: `the ${where} again` });
      await thenOnPage();
    }
  });

  test("Sign out, in the footer and on the billing page, ends the session at the backend and keeps the budget data", async () => {
    await app.backend.control("/sandbox/token_lifetime", { access_seconds: 900 });
    await app.inPage(`const cash = await m.Account.findOrCreateCash();
      await m.Transaction.create({ account_id: cash.id, name: 'Kept lunch', amount: 9, date: '2025-03-01', is_income: 0, untracked: 0 });
      return null;`);
    const budgetData = () => app.inPage(`return (await dbExec(\`SELECT
      (SELECT COUNT(*) FROM transactions) AS transactions, (SELECT COUNT(*) FROM accounts) AS accounts,
      (SELECT COUNT(*) FROM plaid_items) AS items, (SELECT COUNT(*) FROM budgets) AS budgets\`))[0];`);
    const cases = [
      // where, the page, the control
      ["footer", "/", "footer [data-sign-out]"],
      ["billing page", "/billing", `${BILLING} [data-sign-out]`],
    ];
    for (const [where, path, control] of cases) {
      const { body } = await request(app.backend.baseUrl, "/api/auth/login", {
        method: "POST",
        body: { email: user.email, password: user.password },
      });
      await app.storeSession({ zelk_token: body.token, zelk_refresh_token: body.refresh_token });
      await app.useBackend(app.backend.baseUrl);
      const userInPageStorage = await app.script("return localStorage.getItem('zelk_user')");
      const data = await budgetData();
      await app.visit(path, control);
      if (path === "/billing") await billingBalance();
      const session = await app.storedSession();

      await app.click(control);
      await app.waitFor(() => onSignInPage(), { message: `the sign-in page after signing out from the ${where}` });
      assert.deepEqual(await app.storedSession(), {}, `${where}: nothing of the session is left in the credential store`);
      const pageStorage = await app.script("return JSON.stringify(Object.entries(localStorage))");
      assert.ok(!pageStorage.includes(session.zelk_token) && !pageStorage.includes(session.zelk_refresh_token), where);
      assert.equal(await app.script("return localStorage.getItem('zelk_user')"), userInPageStorage, `${where}: the user id stays`);
      const refused = await request(app.backend.baseUrl, "/api/auth/refresh", {
        method: "POST",
        body: { refresh_token: session.zelk_refresh_token },
      });
      assert.equal(refused.status, 401, `${where}: the backend ended the session`);

      await signInOnPage();
      await app.waitFor(async () => (await app.path()) === "/" && (await inApp()),
        { timeout: 20000, message: "the app after signing in again" });
      assert.deepEqual(await budgetData(), data, `${where}: the budget data stays`);
    }

    // The footer and the billing page with their "Sign out" at both sizes.
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      await app.visit("/", "footer [data-sign-out]");
      await app.script("window.scrollTo(0, document.body.scrollHeight)");
      await app.windowShot(`sign-out-footer-${width}x${height}`);
      await app.visit("/billing", `${BILLING} [data-sign-out]`);
      await billingBalance();
      await app.script("window.scrollTo(0, 0)");
      await app.windowShot(`sign-out-billing-${width}x${height}`);
      await app.script("document.querySelector('[data-billing-target=usageBody]').closest('.sk-card').scrollIntoView({ block: 'start' })");
      await app.windowShot(`billing-usage-names-${width}x${height}`);
    }
    await app.resize(1200, 800);
  });
});
