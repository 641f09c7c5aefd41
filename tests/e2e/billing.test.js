import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";
import { invoke, registerUser, startBackend } from "../lib/backend_server.js";

const { By } = webdriver;

const PAGE = "[data-controller=billing]";
const CARD_FRAME = "#stripe-card-element iframe";
const t = (name) => `[data-billing-target=${name}]`;

// What the page shows, read in one go.
const STATE = `
  const t = (name) => document.querySelector('[data-billing-target=' + name + ']');
  const shown = (name) => !t(name).classList.contains('hidden');
  return {
    balance: t('balance').textContent,
    note: t('balanceNote').textContent,
    status: t('addStatus').textContent,
    statusIsError: t('addStatus').classList.contains('text-red-600'),
    sections: ['savedCardSection', 'newCardSection', 'devSection'].filter(shown),
    savedCard: t('savedCardLabel').textContent,
    totalCalls: t('totalCalls').textContent,
    totalSpent: t('totalSpent').textContent,
  };`;

// Records the capability calls the page makes. It can hold one of them until
// window.__release() is called, to look at the page while it runs, and can fail
// one as a lost connection would.
const SPY = `
  if (window.__capabilityCalls) return;
  window.__capabilityCalls = [];
  window.__hold = null;
  window.__fail = null;
  const realFetch = window.fetch;
  window.fetch = async (input, init) => {
    if (String(input).endsWith('/api/capability') && typeof init?.body === 'string') {
      const { capability } = JSON.parse(init.body);
      window.__capabilityCalls.push(capability);
      if (window.__hold === capability) await new Promise((release) => (window.__release = release));
      if (window.__fail === capability) throw new TypeError('Load failed');
    }
    return realFetch(input, init);
  };`;

describe("billing page against the backend", () => {
  let app;
  let backend;
  let account;

  const state = () => app.script(STATE);
  const calls = () => app.script("return window.__capabilityCalls.slice()");
  const serverBalance = async (who = account) => (await invoke(backend.baseUrl, who.token, "get_balance")).body.balance_dollars;
  const setBalance = (cents, who = account) => backend.control("/sandbox/balance", { email: who.email, balance_cents: cents });
  const confirmLayer = () => app.script("return document.querySelectorAll('.capability-confirm').length");

  /** Registers a user at `server`, signs the app in as that user and points it at `server`. */
  const signIn = async (server) => {
    const user = await registerUser(server.baseUrl);
    await app.storeSession({ zelk_token: user.token, zelk_refresh_token: user.refresh_token, zelk_keypair: "" });
    await app.useBackend(server.baseUrl);
    return user;
  };

  /** Opens the billing page and waits until its loading has settled one way or the other. */
  const showBilling = async () => {
    await app.script(SPY);
    await app.script("window.__hold = null; window.__fail = null");
    await app.visit("/billing", PAGE);
    await app.waitFor(async () => (await state()).balance !== "Loading…", { message: "the balance" });
    await app.script("window.__capabilityCalls.length = 0");
    return state();
  };

  const waitForStatus = (expected) =>
    app.waitFor(async () => {
      const now = await state();
      return (expected instanceof RegExp ? expected.test(now.status) : now.status === expected) && now;
    }, { timeout: 20000, message: `status ${expected}` });

  const typeAmount = async (text) => {
    const field = await app.find(t("addAmount"));
    await field.clear();
    if (text) await field.sendKeys(text);
  };

  /** Types a card into the payment service's frame; the page itself never gets the number. */
  const typeCard = async (number, expiry = "12 / 34", cvc = "123") => {
    await app.waitFor(() => app.script(`return Boolean(document.querySelector('${CARD_FRAME}'))`), { message: "the card frame" });
    await app.driver.switchTo().frame(await app.find(CARD_FRAME));
    try {
      // A field of another origin's frame takes keys only after a click has focused it.
      const typeInto = async (id, text) => {
        const field = await app.driver.findElement(By.css(`#${id}`));
        await field.click();
        await field.sendKeys(text);
      };
      await app.waitFor(() => typeInto("number", number).then(() => true), { message: "the card fields" });
      await typeInto("expiry", expiry);
      await typeInto("cvc", cvc);
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  };

  /** Answers the card issuer's extra step inside the payment service's frame. */
  const answerAuthentication = async (button) => {
    await app.driver.switchTo().frame(await app.find(CARD_FRAME));
    try {
      const control = await app.waitFor(async () => {
        const element = await app.driver.findElement(By.css(`#${button}`));
        return (await element.isDisplayed()) && element;
      }, { timeout: 20000, message: "the authentication step" });
      await control.click();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  };

  const pay = async (buttonText) => {
    await app.waitFor(() => app.script("return Boolean(document.querySelector('.capability-confirm [data-confirm-answer=yes]'))"), { message: "the top-up dialog" });
    assert.equal(await app.text(".capability-confirm [data-confirm-answer=yes]"), buttonText);
    await app.click(".capability-confirm [data-confirm-answer=yes]");
  };

  // Paid calls of a connected sandbox bank, as the app's sync would make them.
  const makePaidCalls = async (who, count) => {
    const call = async (capability, payload) => {
      const answer = await invoke(backend.baseUrl, who.token, capability, payload);
      assert.equal(answer.status, 200, `${capability}: ${JSON.stringify(answer.body)}`);
      return answer.body;
    };
    const externalId = await backend.connectBank(who, { institutionName: "Fern Bank" });
    const paid = [
      ["get_accounts", { external_id: externalId }],
      ["sync_transactions", { external_id: externalId }],
      ["get_transactions", { external_id: externalId, start_date: "2025-01-01", end_date: "2025-12-31", offset: 0 }],
    ];
    for (let i = 0; i < count; i++) await call(...paid[i % paid.length]);
  };

  // A capture of the window with the page scrolled to the top or to an element.
  const shoot = async (name, to) => {
    await app.script(`const to = arguments[0];
      if (to) document.querySelector(to).closest('.sk-card').scrollIntoView({ block: 'start' }); else window.scrollTo(0, 0);`, to);
    return app.windowShot(name);
  };

  before(async () => {
    app = await App.start({ backend: true });
    backend = app.backend;
    account = await signIn(backend);
  });
  after(() => app?.quit());

  test("a dozen paid calls show as table rows on wide windows and as a list on narrow ones", async () => {
    await setBalance(10000);
    await makePaidCalls(account, 12);
    const { body: usage } = await invoke(backend.baseUrl, account.token, "get_usage_logs", { limit: 50 });
    assert.equal(usage.logs.length, 12);

    const page = await showBilling();
    assert.equal(page.totalCalls, "12");
    // Four calls of each at the backend's prices: 3 cents in all.
    assert.equal(page.totalSpent, "$0.03");
    const rows = await app.script(`return [...document.querySelectorAll('${t("usageBody")} tr')].map((row) =>
      [...row.cells].map((cell) => cell.innerText.replace(/\\s+/g, ' ').trim()))`);
    const entries = await app.script(`return [...document.querySelectorAll('${t("usageCards")} > div')].map((entry) =>
      [...entry.children].map((line) => line.textContent.replace(/\\s+/g, ' ').trim()))`);
    // What each paid call reads as: its name, provider fee, service fee and total, where the fractions of a cent are the price.
    const shown = {
      get_accounts: ["Bank accounts", "$0.001", "$0.0005", "$0.0015"],
      sync_transactions: ["Bank transactions", "$0.002", "$0.001", "$0.003"],
      get_transactions: ["Past bank transactions", "$0.002", "$0.001", "$0.003"],
    };
    assert.deepEqual(rows.map((cells) => cells.slice(0, 5)), usage.logs.map((log) => {
      const [name, raw, markup, total] = shown[log.capability];
      return [`${name} ${log.provider}`, raw, markup, total, log.status];
    }), "the table keeps the server's order");
    assert.deepEqual(entries.map((lines) => lines.slice(0, 2)), usage.logs.map((log) => {
      const [name, raw, markup, total] = shown[log.capability];
      return [`${name} ${total}`, `${log.provider} · ${raw} + ${markup} ${log.status}`];
    }), "the narrow list shows the same records");
    for (const date of [...rows.map((cells) => cells[5]), ...entries.map((lines) => lines[2])]) {
      assert.match(date, /^[A-Z][a-z]{2} \d{1,2}, \d{2}:\d{2}/);
    }

    // [window size, which of table and list shows]
    for (const [width, height, table, list] of [[1200, 800, true, false], [700, 500, false, true]]) {
      await app.resize(width, height);
      assert.equal(await (await app.find(".sk-table-wrap")).isDisplayed(), table, `${width}: table`);
      assert.equal(await (await app.find(t("usageCards"))).isDisplayed(), list, `${width}: list`);
      await shoot(`billing-${width}x${height}-top`, 0);
      await shoot(`billing-${width}x${height}-usage`, "[data-billing-target=usageBody]");
    }
    await app.resize(1200, 800);
  });

  test("a first top-up with a new card credits once, and the page then offers the saved card", async () => {
    await setBalance(0);
    const first = await showBilling();
    assert.deepEqual({ ...first, totalCalls: undefined, totalSpent: undefined }, {
      balance: "$0.00", note: "", status: "", statusIsError: false, sections: ["newCardSection"], savedCard: "—",
      totalCalls: undefined, totalSpent: undefined,
    });
    const frameOrigin = await app.script(`return new URL(document.querySelector('${CARD_FRAME}').src).origin`);
    assert.equal(frameOrigin, new URL(backend.baseUrl).origin, "the card field is the payment service's own frame");

    await typeCard("4242 4242 4242 4242", "12 / 34");
    await typeAmount("10");
    await app.click("[data-action='click->billing#topUpNewCard']");
    await pay("Pay $10.00");
    const done = await waitForStatus("$10.00 added successfully!");
    assert.equal(done.statusIsError, false);
    const after = await app.waitFor(async () => {
      const now = await state();
      return now.sections.includes("savedCardSection") && now;
    }, { message: "the saved card" });
    assert.deepEqual([after.balance, after.sections, after.savedCard], ["$10.00", ["savedCardSection"], "Visa •••• 4242  12/2034"]);
    await shoot("billing-saved-card", 0);
    assert.equal(await serverBalance(), 10, "credited exactly once");
    assert.deepEqual((await calls()).filter((name) => name === "add_credits"), ["add_credits"]);

    // The card number went to the payment service's frame only.
    const pageText = await app.script("return document.documentElement.outerHTML + JSON.stringify(localStorage)");
    assert.ok(!/4242\s?4242\s?4242/.test(pageText), "the page holds no card number");
    assert.equal(await app.script(`try { return document.querySelector('${CARD_FRAME}').contentDocument === null; } catch { return true; }`), true);
  });

  test("an amount that is not a positive number of cents is refused before any call or dialog; 12.345 pays 1235 cents", async () => {
    await setBalance(0);
    await showBilling();
    for (const typed of ["0.004", "0", "-2", ""]) {
      await typeAmount(typed);
      await app.click("[data-action='click->billing#topUpSaved']");
      const now = await state();
      assert.deepEqual([now.status, now.statusIsError], ["Enter an amount", true], typed);
      assert.equal(await confirmLayer(), 0, `${typed}: no dialog`);
      assert.deepEqual(await calls(), [], `${typed}: no call`);
    }
    await typeAmount("12.345");
    await app.click("[data-action='click->billing#topUpSaved']");
    await pay("Pay $12.35");
    const done = await waitForStatus("$12.35 added successfully!");
    assert.equal(done.balance, "$12.35");
    assert.equal(await serverBalance(), 12.35);
  });

  test("while a saved-card top-up runs its button is disabled, so a second click charges nothing; a failed reload after it is no failed payment", async () => {
    await setBalance(10000);
    await showBilling();
    await app.script("window.__hold = 'create_payment_intent_saved'");
    await typeAmount("5");
    const button = "[data-action='click->billing#topUpSaved']";
    await app.click(button);
    await pay("Pay $5.00");
    await app.waitFor(() => app.script("return typeof window.__release === 'function'"), { message: "the charge in flight" });
    assert.equal(await app.script(`return document.querySelector("${button}").disabled`), true);
    assert.equal((await state()).status, "Processing…");
    await app.script(`document.querySelector("${button}").click()`);
    await app.click(button).catch(() => {});
    assert.equal(await confirmLayer(), 0, "no second dialog");

    // The usage reload after the charge fails: the money is in, so the page
    // still says so rather than reporting a failed payment.
    await app.script("window.__hold = null; window.__fail = 'get_usage_logs'; window.__release()");
    // The button comes back once the whole top-up, reload included, is over.
    await app.waitFor(() => app.script(`return !document.querySelector("${button}").disabled`), { timeout: 20000, message: "the button back" });
    assert.ok((await calls()).includes("get_usage_logs"), "the usage was reloaded");
    const done = await state();
    assert.deepEqual([done.status, done.statusIsError, done.balance], ["$5.00 added successfully!", false, "$105.00"]);
    assert.equal(await serverBalance(), 105);
    assert.deepEqual((await calls()).filter((name) => name === "create_payment_intent_saved"), ["create_payment_intent_saved"]);
  });

  test("a declined card fails with the processor's message; a card with an extra step pays only when it is passed", async () => {
    // [card number, extra step to answer, status, credited]
    const cases = [
      ["4000 0000 0000 0002", null, "Payment failed: Your card was declined.", false],
      ["4000 0025 0000 3155", "pass", "$3.00 added successfully!", true],
      ["4000 0025 0000 3155", "fail", "Payment failed: We are unable to authenticate your payment method.", false],
    ];
    for (const [card, step, status, credited] of cases) {
      await setBalance(0);
      await showBilling();
      await app.click("[data-action='click->billing#showNewCardForm']");
      assert.deepEqual((await state()).sections, ["newCardSection"]);
      await typeCard(card);
      await typeAmount("3");
      await app.click("[data-action='click->billing#topUpNewCard']");
      await pay("Pay $3.00");
      if (step) {
        // The issuer's step keeps the payment open: its button stays disabled meanwhile.
        await app.waitFor(async () => (await state()).status === "Confirming payment…", { message: "the card step" });
        assert.equal(await app.script("return document.querySelector(\"[data-action='click->billing#topUpNewCard']\").disabled"), true);
        await answerAuthentication(step);
      }
      const done = await waitForStatus(status);
      const label = `${card} ${step ?? ""}`;
      if (!step) await shoot("billing-declined", 0);
      assert.equal(done.statusIsError, !credited, label);
      assert.equal(done.balance, credited ? "$3.00" : "$0.00", label);
      assert.equal(await serverBalance(), credited ? 3 : 0, label);
      if (!credited) assert.ok(!(await calls()).includes("add_credits"), `${label}: nothing credited`);
    }
  });

  test("with top-ups closed, both card paths show the beta text and credit nothing", async () => {
    const beta = "Top-ups are not available yet — contact us for beta access.";
    await setBalance(0);
    await backend.control("/sandbox/top_ups", { open: false });
    try {
      await showBilling();
      await typeAmount("4");
      await app.click("[data-action='click->billing#topUpSaved']");
      await pay("Pay $4.00");
      assert.equal((await waitForStatus(beta)).statusIsError, true);

      await app.click("[data-action='click->billing#showNewCardForm']");
      await typeCard("4242 4242 4242 4242");
      await app.click("[data-action='click->billing#topUpNewCard']");
      await pay("Pay $4.00");
      await app.waitFor(async () => (await calls()).includes("create_payment_intent"), { message: "the payment intent" });
      assert.equal((await waitForStatus(beta)).statusIsError, true);
      assert.equal(await serverBalance(), 0);
    } finally {
      await backend.control("/sandbox/top_ups", { open: true });
    }
  });
  test("a backend without a publishable key offers only developer credits, which arrive with no payment", async () => {
    const devBackend = await startBackend({ args: ["--no-payments"] });
    try {
      const devUser = await signIn(devBackend);
      await devBackend.control("/sandbox/balance", { email: devUser.email, balance_cents: 0 });
      const first = await showBilling();
      assert.deepEqual([first.balance, first.note, first.sections], ["$0.00", "Dev credits — no real charges", ["devSection"]]);
      await shoot("billing-dev-credits", 0);

      const devButton = "[data-billing-target=devSection] button[type=submit]";
      // [typed, status, balance]
      const cases = [
        ["0.004", "Enter an amount", "$0.00"],
        ["", "Enter an amount", "$0.00"],
        ["12.345", "", "$12.35"],
        ["1.005", "", "$13.35"],
      ];
      for (const [typed, status, balance] of cases) {
        await app.script("window.__capabilityCalls.length = 0");
        await typeAmount(typed);
        await app.click(devButton);
        const now = await app.waitFor(async () => {
          const seen = await state();
          return seen.balance === balance && seen.status === status && seen;
        }, { message: `${typed} gives ${balance}` });
        assert.equal(now.statusIsError, status !== "", typed);
        assert.equal(await confirmLayer(), 0, `${typed}: no dialog`);
        const credited = status === "";
        assert.deepEqual((await calls()).filter((name) => name === "add_credits"), credited ? ["add_credits"] : [], typed);
        if (credited) assert.equal(await app.script(`return document.querySelector('${t("addAmount")}').value`), "", "the field is emptied");
      }
      const { body } = await invoke(devBackend.baseUrl, devUser.token, "get_balance");
      assert.equal(body.balance_dollars, 13.35);
    } finally {
      await devBackend.stop();
      await app.storeSession({ zelk_token: account.token, zelk_refresh_token: account.refresh_token, zelk_keypair: "" });
      await app.useBackend(backend.baseUrl);
    }
  });

  test("with the backend stopped, the balance reads Error and the rest keeps its placeholders", async () => {
    await backend.stop();
    const page = await showBilling();
    assert.deepEqual([page.balance, page.totalCalls, page.totalSpent, page.sections], ["Error", "—", "—", []]);
    assert.equal(await app.text(`${t("usageBody")} td`), "Loading…");
  });
});
