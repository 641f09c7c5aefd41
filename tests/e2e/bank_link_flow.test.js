// Bank links through the sandbox bank's Link: inside the bank window, and
// handed over to the system browser and back. The system browser is headless
// Chromium: the desktop's default web browser is a small handler that writes
// the address it is given to a file, which the test then opens in Chromium.
// Needs port 47629 for the app under test: the suite waits until no other
// program holds it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { connect } from "node:net";
import { rmSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import webdriver from "selenium-webdriver";
import { App, BINARY, makeHome } from "./lib/app.js";
import { startChromium } from "./lib/chromium.js";
import { installRecordingBrowser } from "./lib/recording_browser.js";
import { LOOPBACK_PAGE_URL, signIn } from "./lib/bank_fixtures.js";

const { By, logging, until } = webdriver;
const SHELL = "const shell = await import('/js/vendor/shell-bindings.js');";
const OAUTH_INSTITUTION = '[data-institution-id="ins_harbor"]';
const CONTINUE = By.xpath("//button[text()='Continue']");
const data = (link) => JSON.parse(Buffer.from(new URL(link).searchParams.get("data"), "base64url").toString("utf8"));

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

async function waitForFreeLoopbackPort() {
  for (let waited = 0; waited < 180; waited++) {
    if (!(await portAnswers(47629))) return;
    await sleep(1000);
  }
  throw new Error("another program holds port 47629 for minutes; the hand-off needs it");
}

async function requestedNavigation(browser, scheme, { timeout = 30000 } = {}) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    for (const entry of await browser.manage().logs().get(logging.Type.PERFORMANCE)) {
      const { method, params } = JSON.parse(entry.message).message;
      if (method === "Page.frameRequestedNavigation" && params.url.startsWith(scheme)) return params.url;
    }
    await sleep(200);
  }
  throw new Error(`the page never asked for a ${scheme} link`);
}

// Signs in at the sandbox institution that asks for credentials inside Link.
async function signInInsideLink(driver) {
  await (await driver.wait(until.elementLocated(By.css('[data-institution-id="ins_fernbank"]')), 15000)).click();
  await (await driver.wait(until.elementLocated(By.css("input[name=username]")), 5000)).sendKeys("user_good");
  await driver.findElement(By.css("input[name=password]")).sendKeys("pass_good");
  await driver.findElement(By.css("button[type=submit]")).click();
}

// Picks the OAuth institution in Link's screens of the current page and goes on.
async function chooseOAuthInstitution(driver) {
  await (await driver.wait(until.elementLocated(By.css(OAUTH_INSTITUTION)), 15000)).click();
  await (await driver.wait(until.elementLocated(CONTINUE), 5000)).click();
}

const windows = (app) => app.asyncScript(`return window.__TALLYFERN__.invoke("window:get_all_windows")`);

async function switchToBankWindow(app) {
  const main = await app.driver.getWindowHandle();
  await app.waitFor(async () => (await windows(app)).includes("plaid-link"), { message: "the bank window" });
  const bank = await app.waitFor(async () => (await app.driver.getAllWindowHandles()).find((handle) => handle !== main));
  await app.driver.switchTo().window(bank);
  return main;
}

describe("linking a bank that signs in on its own web pages", () => {
  let home;
  let app;
  let opened;
  let browser;
  // A fresh browser for each flow: a tab that was sent to a link Chromium
  // cannot open does not always take clicks on the next page.
  const chromium = async () => {
    await browser?.quit();
    browser = await startChromium({ logNavigations: true });
  };

  before(async () => {
    home = makeHome("oauth");
    opened = installRecordingBrowser(home);
    await waitForFreeLoopbackPort();
    app = await App.start({ home, backend: true });
    await signIn(app);
    assert.equal(await app.asyncScript(`${SHELL} return shell.loopbackServerHoldsPort();`), true,
      "the app under test holds the loopback port");
  });
  after(async () => {
    await browser?.quit();
    await app?.quit();
    rmSync(home.home, { recursive: true, force: true });
  });

  test("a bank that signs in inside Link is stored through the result event", async () => {
    await app.visit("/banks/link", "#plaid-status-text");
    const main = await switchToBankWindow(app);
    try {
      await signInInsideLink(app.driver);
    } finally {
      await app.driver.switchTo().window(main);
    }
    await app.waitFor(async () => (await app.path()) === "/accounts", { timeout: 20000, message: "the accounts page" });
    assert.deepEqual(await windows(app), ["main"]);
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#accounts-page .sk-card'))"));
    assert.deepEqual(await app.script("return [...document.querySelectorAll('#accounts-page .sk-card-title')].map((t) => t.textContent)"),
      ["Fernbank"]);
    assert.equal(await app.script("return document.querySelectorAll('#accounts-page [data-account-id]').length"), 3);
    await app.inPage("await dbRun('DELETE FROM accounts'); await dbRun('DELETE FROM plaid_items'); return null;");
  });

  test("the bank window hands over to the browser, which returns the connection by a deep link", async () => {
    await app.visit("/banks/link", "#plaid-status-text");
    const main = await switchToBankWindow(app);
    try {
      await chooseOAuthInstitution(app.driver);
    } finally {
      await app.driver.switchTo().window(main);
    }
    await app.waitFor(async () => (await windows(app)).length === 1, { message: "the bank window to close" });
    const [handOff] = await app.waitFor(() => opened().length && opened(), { message: "the browser to be asked" });

    // The access token and the state travel in the fragment only.
    const url = new URL(handOff);
    const fragment = new URLSearchParams(url.hash.slice(1));
    const session = await app.storedSession();
    assert.equal(url.origin + url.pathname, LOOPBACK_PAGE_URL);
    assert.deepEqual([...url.searchParams.keys()], ["token", "proxy_base"]);
    assert.equal(url.searchParams.get("proxy_base"), app.backend.baseUrl);
    assert.equal(fragment.get("access_token"), session.zelk_token);
    assert.equal(fragment.get("state"), await app.script("return localStorage.getItem('plaid_link_state')"));
    assert.equal(await app.text("#plaid-status-text"), "Opening bank connection…");

    await chromium();
    await browser.get(handOff);
    await browser.wait(async () => !(await browser.getCurrentUrl()).includes("#"), 10000, "the fragment to leave the address");
    await chooseOAuthInstitution(browser);
    const approve = await browser.wait(until.elementLocated(By.css("#approve")), 15000);
    await browser.wait(until.elementIsEnabled(approve), 10000);
    await approve.click();
    const link = await requestedNavigation(browser, "tallyfern:");

    assert.match(await browser.getCurrentUrl(), /^http:\/\/127\.0\.0\.1:47629\/plaid_link_window\.html\?oauth_state_id=/);
    assert.equal(await browser.findElement(By.css("#plaid-link-status")).getText(), "Done!");
    assert.deepEqual(await browser.executeScript(
      "return ['zelk_token', 'plaid_link_token', 'plaid_link_state'].map((key) => sessionStorage.getItem(key));"),
    [null, null, null]);
    const returned = new URL(link);
    assert.equal(returned.host, "plaid-link-success");
    assert.equal(returned.searchParams.get("state"), fragment.get("state"));

    // The desktop hands the link to the running app.
    assert.equal((await app.run(BINARY, [link])).code, 0);
    await app.waitFor(async () => (await app.path()) === "/accounts", { message: "the accounts page" });
    const stored = await app.inPage(`return dbExec(\`SELECT plaid_items.institution_name, plaid_items.proxy_external_id,
      COUNT(accounts.id) AS accounts FROM plaid_items JOIN accounts ON accounts.plaid_item_id = plaid_items.id
      GROUP BY plaid_items.id\`);`);
    assert.equal(stored.length, 1);
    assert.equal(stored[0].institution_name, "Harbor Savings (OAuth)");
    assert.equal(stored[0].accounts, 3);
    assert.ok(stored[0].proxy_external_id);
  });

  test("the stand-alone bank page returns its result as a link of the app's scheme, and to no other scheme", async () => {
    const session = await app.storedSession();
    const origin = "http://127.0.0.1:47629";
    await chromium();
    // This page talks to the app's backend (the loopback server answers the
    // app's settings), with the session from the fragment as a hand-off brings it.
    const handOver = (state) => `#${new URLSearchParams({ access_token: session.zelk_token, state })}`;

    // First the scheme it must refuse, then its own, which ends the tab's part.
    await browser.get(`${origin}/banks-link.html?desktop_return_scheme=https${handOver("s1")}`);
    await signInInsideLink(browser);
    await browser.wait(async () => (await browser.findElement(By.css("#plaid-link-status")).getText()) === "Done!", 20000);
    await sleep(500);
    assert.match(await browser.getCurrentUrl(), /^http:\/\/127\.0\.0\.1:47629\/banks-link\.html/);
    await assert.rejects(requestedNavigation(browser, "https://plaid-link", { timeout: 2000 }), /never asked/);

    await browser.get(`${origin}/banks-link.html?desktop_return_scheme=tallyfern${handOver("from-fragment")}`);
    assert.doesNotMatch(await browser.getCurrentUrl(), /#/);
    await signInInsideLink(browser);
    const link = await requestedNavigation(browser, "tallyfern:");
    assert.equal(new URL(link).searchParams.get("state"), "from-fragment");
    const result = data(link);
    assert.equal(result.institution_name, "Fernbank");
    assert.equal(result.accounts.length, 3);
    assert.equal(await browser.findElement(By.css("#plaid-link-status")).getText(), "Return to the Tallyfern app…");
    assert.deepEqual(await browser.executeScript(
      "return [sessionStorage.getItem('zelk_token'), localStorage.getItem('zelk_token')];"), [null, null]);
  });

  test("a copy of the app without the loopback port refuses the hand-off and says why", async () => {
    const otherHome = makeHome("oauth-other");
    const otherOpened = installRecordingBrowser(otherHome);
    const other = await App.start({ home: otherHome, backend: true });
    try {
      await signIn(other);
      assert.equal(await other.asyncScript(`${SHELL} return shell.loopbackServerHoldsPort();`), false);
      await other.visit("/banks/link", "#plaid-status-text");
      const main = await switchToBankWindow(other);
      try {
        await chooseOAuthInstitution(other.driver);
        await other.waitFor(() => other.script("return location.search === '?handoff=refused' && document.readyState === 'complete'"),
          { message: "the refusal" });
        // Link would have taken the window to the institution by now.
        await sleep(1000);
        assert.equal(await other.script("return location.origin + location.pathname + location.search"),
          "app://localhost/plaid_link_window.html?handoff=refused");
        assert.match(await other.script("return document.getElementById('plaid-link-error').textContent"),
          /^Error: This bank signs in on its own web pages, but Tallyfern cannot hand the sign-in over to your browser/);
        await other.windowShot("bank-window-handoff-refused", { title: "Connect a Bank" });
      } finally {
        await other.driver.switchTo().window(main);
      }
      assert.deepEqual(await windows(other), ["main", "plaid-link"], "the bank window stays open");
      assert.deepEqual(otherOpened(), [], "no address went to the browser");
    } finally {
      await other.quit();
      rmSync(otherHome.home, { recursive: true, force: true });
    }
  });
});
