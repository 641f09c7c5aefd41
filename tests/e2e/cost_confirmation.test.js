import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { App } from "./lib/app.js";
import { registerUser, startBackend } from "../lib/backend_server.js";

// Starts a confirmation in the page and leaves its answer in window.__answer;
// prices come from the backend through the app's own client.
const START = `
  const [kind, arg, options] = arguments;
  window.__answer = undefined;
  Promise.all([import('/js/capability_confirm.js'), import('/js/proxy_client.js')]).then(([confirm, proxy]) =>
    kind === 'capability' ? confirm.confirmCapability(proxy.createClient(), arg, options) : confirm.confirmTopUp(arg),
  ).then((answer) => (window.__answer = answer), (error) => (window.__answer = 'rejected: ' + error.message));`;

// Prices of the suite's backend, in cents; capabilities not named cost nothing.
const PRICES = {
  get_transactions: { raw_cost_cents: 0.5, markup_cents: 0 },
  sync_transactions: { raw_cost_cents: 100, markup_cents: 50 },
  get_accounts: { raw_cost_cents: 3, markup_cents: 2 },
};

const DIALOG = ".capability-confirm .sk-modal";

describe("cost confirmation", () => {
  let app;
  let backend;

  const start = (kind, arg, options = {}) => app.script(START, kind, arg, options);
  const settled = async () =>
    (await app.waitFor(() => app.script("return window.__answer === undefined ? null : { value: window.__answer }"), { message: "an answer" })).value;
  const dialogShown = () => app.waitFor(() => app.script(`return Boolean(document.querySelector('${DIALOG}'))`), { message: "the dialog" });
  const dialogText = () => app.script(`
    const panel = document.querySelector('${DIALOG}');
    return {
      title: panel.querySelector('.sk-modal-title').textContent,
      label: panel.querySelector('[data-capability-label]')?.textContent ?? null,
      lines: [...panel.querySelectorAll('tr')].map((row) => row.innerText.replace(/\\s+/g, ' ').trim()).filter(Boolean),
      text: [...panel.querySelectorAll('.sk-modal-body p')].map((p) => p.textContent),
      buttons: [...panel.querySelectorAll('[data-confirm-answer]')].map((button) => button.textContent),
    };`);
  const layers = () => app.script("return document.querySelectorAll('.capability-confirm').length");

  // Clicks the backdrop near its top-left corner, outside the panel.
  const clickBackdrop = async () => {
    const backdrop = await app.find(".capability-confirm .sk-modal-backdrop");
    const { width, height } = await backdrop.getRect();
    await app.driver.actions().move({ origin: backdrop, x: -Math.floor(width / 2) + 5, y: -Math.floor(height / 2) + 5 }).click().perform();
  };

  before(async () => {
    app = await App.start();
    const prices = join(app.home.home, "prices.json");
    writeFileSync(prices, JSON.stringify(PRICES));
    backend = await startBackend({ args: ["--prices", prices] });
    const user = await registerUser(backend.baseUrl);
    await app.storeSession({ zelk_token: user.token, zelk_refresh_token: user.refresh_token, zelk_keypair: "" });
    await app.useBackend(backend.baseUrl);
  });
  after(async () => {
    await app?.quit();
    await backend?.stop();
  });

  test("a price shows provider cost, service fee and total, and the answer is the button chosen", async () => {
    // [capability, label, lines, how to answer, answer]
    const cases = [
      ["get_transactions", "Get Transactions", ["Provider cost $0.0050", "Service fee $0.00", "Total $0.0050"], "Confirm", true],
      ["sync_transactions", "Sync Transactions", ["Provider cost $1.00", "Service fee $0.50", "Total $1.50"], "Cancel", false],
      ["get_accounts", "Fetch Accounts", ["Provider cost $0.0300", "Service fee $0.0200", "Total $0.0500"], "backdrop", false],
      ["get_accounts", "Fetch Accounts", ["Provider cost $0.0300", "Service fee $0.0200", "Total $0.0500"], "close", false],
    ];
    for (const [capability, label, lines, how, expected] of cases) {
      await start("capability", capability);
      await dialogShown();
      assert.deepEqual(await dialogText(), { title: "Confirm Action", label, lines, text: [label], buttons: ["Cancel", "Confirm"] }, capability);

      // A click inside the panel answers nothing.
      await app.click(`${DIALOG} [data-capability-label]`);
      assert.equal(await app.script("return window.__answer === undefined"), true);

      if (how === "backdrop") await clickBackdrop();
      else if (how === "close") await app.click(`${DIALOG} [data-close-modal]`);
      else await app.click(`${DIALOG} [data-confirm-answer=${how === "Confirm" ? "yes" : "no"}]`);
      assert.equal(await settled(), expected, `${capability} answered by ${how}`);
      assert.equal(await layers(), 0, "the dialog is gone");
    }
  });

  test("a total of the number 0 confirms at once with no dialog; a failed price query reaches the caller", async () => {
    await start("capability", "get_balance");
    assert.equal(await settled(), true);
    assert.equal(await layers(), 0);

    await start("capability", "no_such_capability");
    assert.equal(await settled(), "rejected: Unknown capability: no_such_capability");
    assert.equal(await layers(), 0);
  });

  test("an action of many pages states what it can cost from the prices of its page and of the call beside it", async () => {
    const accounts = { capability: "get_accounts", purpose: "read the accounts" };
    // [capability, pages, the cost line]
    const cases = [
      ["sync_transactions", { size: 100, action: "sync", banks: 2, alongside: accounts },
        "$1.50 per page of up to 100 transactions, plus $0.0500 to read the accounts with each page; this sync may take several pages for each of 2 banks."],
      ["get_transactions", { size: 100, action: "fetch", banks: 1 },
        "$0.0050 per page of up to 100 transactions; this fetch may take several pages."],
    ];
    for (const [capability, pages, line] of cases) {
      await start("capability", capability, { pages });
      await dialogShown();
      const shown = await dialogText();
      assert.deepEqual(shown.text.slice(1), [line], capability);
      await app.click(`${DIALOG} [data-confirm-answer=yes]`);
      assert.equal(await settled(), true);
    }
    // Nothing to pay for the page nor beside it: no dialog.
    await start("capability", "get_balance", { pages: { size: 100, action: "sync", alongside: { capability: "get_balance", purpose: "x" } } });
    assert.equal(await settled(), true);
    assert.equal(await layers(), 0);
  });

  test("a top-up asks to pay its amount in dollars", async () => {
    // [cents, text shown, pay button, how to answer, answer]
    const cases = [
      [1235, "$12.35", "Pay $12.35", "yes", true],
      [1, "$0.01", "Pay $0.01", "no", false],
      [500000, "$5000.00", "Pay $5000.00", "backdrop", false],
    ];
    for (const [cents, amount, pay, how, expected] of cases) {
      await start("top-up", cents);
      await dialogShown();
      assert.deepEqual(await dialogText(), {
        title: "Confirm Top-Up",
        label: null,
        lines: [],
        text: [`Add ${amount} to your balance?`, `Your card will be charged ${amount}. Credits are non-refundable once used.`],
        buttons: ["Cancel", pay],
      });
      if (how === "backdrop") await clickBackdrop();
      else await app.click(`${DIALOG} [data-confirm-answer=${how}]`);
      assert.equal(await settled(), expected, `${cents} answered by ${how}`);
      assert.equal(await layers(), 0);
    }
  });

  test("the dialog is centred over the whole window, above a dialog of the page, which stays open", async () => {
    for (const [width, height] of [[1200, 800], [700, 500]]) {
      await app.resize(width, height);
      await app.script(`document.getElementById('modal').innerHTML =
        '<div class="sk-modal-backdrop"><div class="sk-modal sk-width-lg"><p class="p-4">Page dialog</p></div></div>';`);
      await start("capability", "sync_transactions");
      await dialogShown();
      const placed = await app.script(`
        const panel = document.querySelector('${DIALOG}').getBoundingClientRect();
        const backdrop = document.querySelector('.capability-confirm .sk-modal-backdrop').getBoundingClientRect();
        const top = document.elementFromPoint(innerWidth / 2, panel.top + panel.height / 2);
        return {
          middle: Math.abs(panel.top + panel.height / 2 - innerHeight / 2) < 2 && Math.abs(panel.left + panel.width / 2 - innerWidth / 2) < 2,
          covers: backdrop.top === 0 && backdrop.left === 0 && backdrop.width === innerWidth && backdrop.height === innerHeight,
          onTop: Boolean(top.closest('.capability-confirm')),
          dim: getComputedStyle(document.querySelector('.capability-confirm .sk-modal-backdrop')).backgroundColor,
        };`);
      assert.deepEqual({ ...placed, dim: undefined }, { middle: true, covers: true, onTop: true, dim: undefined }, `${width}×${height}`);
      assert.match(placed.dim, /^rgba\(17, 17, 17, 0\.5/);
      await app.windowShot(`cost-confirmation-${width}x${height}`);
      await app.click(`${DIALOG} [data-confirm-answer=no]`);
      assert.equal(await settled(), false);
      assert.equal(await app.script("return document.getElementById('modal').childElementCount"), 1, "the page's dialog stays");
      await app.script("document.getElementById('modal').replaceChildren()");
    }
  });
});
