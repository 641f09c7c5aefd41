import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { once } from "node:events";
import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import webdriver from "selenium-webdriver";
import { App, ROOT, localSessionToken } from "./lib/app.js";
import { startChromium } from "./lib/chromium.js";
import { StubBackend } from "./lib/stub_backend.js";

// Everything the page shows: which tabs and panels are visible, the selected tab,
// the error and success boxes, and each submit button.
const PAGE_STATE = `
  const visible = (el) => Boolean(el) && !el.hidden && el.getClientRects().length > 0;
  const box = (id) => { const el = document.getElementById(id); return visible(el) ? el.textContent : null; };
  const button = (form) => { const b = document.querySelector('#' + form + ' button[type=submit]'); return [b.textContent, b.disabled]; };
  return {
    tabs: [...document.querySelectorAll('[data-tab]')].filter(visible).map((t) => t.dataset.tab),
    selected: [...document.querySelectorAll('[data-tab]')].filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.dataset.tab),
    panels: [...document.querySelectorAll('[data-panel]')].filter(visible).map((p) => p.dataset.panel),
    boxes: Object.fromEntries(['login-error', 'register-error', 'forgot-error', 'forgot-success'].map((id) => [id, box(id)])),
    buttons: { login: button('login-form'), register: button('register-form'), forgot: button('forgot-form') },
  };`;

const NO_MESSAGES = { "login-error": null, "register-error": null, "forgot-error": null, "forgot-success": null };
const IDLE = { login: ["Sign In", false], register: ["Create Account", false], forgot: ["Send Reset Link", false] };

// Each form: its tab, its fields with what the test types, and the request it sends.
const FORMS = {
  login: {
    tab: "login",
    fields: { "login-email": "ada@example.com", "login-password": "s3cret pass" },
    path: "/api/auth/login",
    sent: { email: "ada@example.com", password: "s3cret pass" },
  },
  register: {
    tab: "register",
    fields: { "register-email": "bob@example.com", "register-password": "pw-1234567", "register-confirm": "pw-1234567" },
    path: "/api/auth/register",
    sent: { email: "bob@example.com", password: "pw-1234567", password_confirmation: "pw-1234567" },
  },
  forgot: {
    tab: "forgot",
    fields: { "forgot-email": "cy@example.com" },
    path: "/api/auth/forgot_password",
    sent: { email: "cy@example.com" },
  },
};

// Serves the page directory and the generated pages over http on a free port.
const { By } = webdriver;

async function servePageFiles() {
  const roots = [join(ROOT, "client/public"), join(ROOT, "build/generated-pages")];
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, "http://page").pathname;
    for (const root of roots) {
      const file = join(root, path);
      if (!file.startsWith(root + "/")) break;
      try {
        const body = await readFile(file);
        response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(body);
        return;
      } catch {
        // not under this root
      }
    }
    response.writeHead(404).end();
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stop: async () => {
      server.closeAllConnections();
      server.close();
      await once(server, "close");
    },
  };
}

describe("the sign-in page", () => {
  let app;
  let stub;

  const state = () => app.script(PAGE_STATE);
  const openSignInPage = async () => {
    await app.script("window.__beforeReload = true; location.href = '/auth.html';");
    await app.waitFor(() => app.script("return window.__beforeReload === undefined && Boolean(document.getElementById('login-form'))"),
      { message: "the sign-in page" });
  };
  const showForm = async (name) => {
    if (name === "forgot") await app.click("#show-forgot");
    else await app.click(`[data-tab="${name}"]`);
  };
  const fill = async (fields) => {
    for (const [id, text] of Object.entries(fields)) {
      await (await app.find(`#${id}`)).clear();
      await app.type(`#${id}`, text);
    }
  };
  const submit = (name) => app.click(`#${name}-form button[type=submit]`);
  const storedUser = () => app.script("return localStorage.getItem('zelk_user')");

  before(async () => {
    stub = await StubBackend.start();
    app = await App.start({ session: null, backendUrl: stub.baseUrl });
    // Signed out: the gate has sent the window to the sign-in page already.
    await app.waitFor(async () => (await app.path()) === "/auth.html", { message: "the sign-in page" });
  });
  after(async () => {
    await app?.quit();
    await stub?.stop();
  });
  beforeEach(async () => {
    stub.reset();
    await openSignInPage();
  });

  test("opens on the sign-in panel with the page's texts, fields and autofill hints", async () => {
    const page = await app.script(`
      const field = (id) => { const i = document.getElementById(id);
        return [document.querySelector('label[for=' + id + ']').textContent, i.type, i.autocomplete, i.required]; };
      return {
        title: document.title,
        heading: document.querySelector('h1').textContent,
        tabs: [...document.querySelectorAll('[data-tab]')].map((t) => [t.dataset.tab, t.textContent, t.id]),
        fields: ['login-email', 'login-password', 'register-email', 'register-password', 'register-confirm', 'forgot-email'].map(field),
        forgotLink: document.getElementById('show-forgot').textContent,
      };`);
    assert.deepEqual(page, {
      title: "Tallyfern — Sign In",
      heading: "TALLYFERN",
      tabs: [["login", "Sign In", ""], ["register", "Register", ""], ["forgot", "Reset", "forgot-tab"]],
      fields: [
        ["Email", "email", "email", true],
        ["Password", "password", "current-password", true],
        ["Email", "email", "email", true],
        ["Password", "password", "new-password", true],
        ["Confirm Password", "password", "new-password", true],
        ["Email", "email", "email", true],
      ],
      forgotLink: "Forgot your password?",
    });
    assert.deepEqual(await state(), {
      tabs: ["login", "register"], selected: ["login"], panels: ["login"], boxes: NO_MESSAGES, buttons: IDLE,
    });
  });

  test("tabs show their panel; the forgot link reveals the Reset tab and opens it", async () => {
    const steps = [
      ['[data-tab="register"]', ["login", "register"], "register"],
      ["#show-forgot", null, null], // the link lives on the sign-in panel
      ['[data-tab="login"]', ["login", "register"], "login"],
      ["#show-forgot", ["login", "register", "forgot"], "forgot"],
      ['[data-tab="register"]', ["login", "register", "forgot"], "register"],
      ['[data-tab="forgot"]', ["login", "register", "forgot"], "forgot"],
    ];
    for (const [target, tabs, panel] of steps) {
      if (!tabs) {
        assert.equal(await (await app.find(target)).isDisplayed(), false, `${target} hidden on another panel`);
        continue;
      }
      await app.click(target);
      const { tabs: shown, selected, panels } = await state();
      assert.deepEqual({ shown, selected, panels }, { shown: tabs, selected: [panel], panels: [panel] }, target);
    }
  });

  test("differing passwords show the mismatch and send nothing; the button never turns busy", async () => {
    await showForm("register");
    await app.script(`window.__labels = [];
      const button = document.querySelector('#register-form button[type=submit]');
      new MutationObserver(() => window.__labels.push(button.textContent)).observe(button, { childList: true, characterData: true, subtree: true });`);
    await fill({ ...FORMS.register.fields, "register-confirm": "pw-7654321" });
    await submit("register");
    const { boxes, buttons } = await state();
    assert.equal(boxes["register-error"], "Passwords do not match.");
    assert.deepEqual(buttons.register, ["Create Account", false]);
    assert.deepEqual(await app.script("return window.__labels"), []);
    assert.deepEqual(stub.requests, []);
  });

  test("each form sends its fields as JSON, is busy until the answer, then shows the failure and its own label", async () => {
    const cases = [
      ["login", 401, { error: "Invalid email or password" }, "Invalid email or password"],
      ["login", 500, "<html>upstream broke</html>", "Error 500"],
      ["register", 422, { errors: ["Email has already been taken", "Password is too short"] }, "Email has already been taken, Password is too short"],
      ["register", 400, { error: "Bad request", errors: ["ignored"] }, "Bad request"],
      ["forgot", 429, { errors: [] }, "Error 429"],
      ["forgot", 404, {}, "Error 404"],
    ];
    for (const [name, status, body, message] of cases) {
      const label = `${name} ${status}`;
      const form = FORMS[name];
      stub.reset();
      let release;
      stub.answer(form.path, { status, body, hold: new Promise((done) => (release = done)) });
      await openSignInPage();
      await showForm(name);
      await fill(form.fields);
      await submit(name);
      await app.waitFor(() => stub.requests.length === 1, { message: `${label} request` });
      assert.deepEqual((await state()).buttons[name], ["Please wait…", true], label);
      release();
      await app.waitFor(async () => !(await state()).buttons[name][1], { message: `${label} done` });

      const { boxes, buttons } = await state();
      assert.deepEqual(buttons, IDLE, label);
      assert.deepEqual(boxes, { ...NO_MESSAGES, [`${name}-error`]: message }, label);
      assert.deepEqual(stub.requests, [
        { method: "POST", path: form.path, contentType: "application/json", accept: "application/json", body: form.sent },
      ], label);
    }
  });

  test("a second submit clears the earlier failure; a reset request that succeeds says so and stays", async () => {
    stub.answer(FORMS.forgot.path, { status: 500, body: { error: "Mailer down" } });
    await showForm("forgot");
    await fill(FORMS.forgot.fields);
    await submit("forgot");
    await app.waitFor(async () => (await state()).boxes["forgot-error"] === "Mailer down", { message: "failure" });

    stub.answer(FORMS.forgot.path, { status: 200, body: {} });
    await submit("forgot");
    await app.waitFor(async () => (await state()).boxes["forgot-success"] !== null, { message: "success" });
    const { boxes, buttons, panels } = await state();
    assert.deepEqual(boxes, { ...NO_MESSAGES, "forgot-success": "Reset link sent — check your email." });
    assert.deepEqual([buttons.forgot, panels], [["Send Reset Link", false], ["forgot"]]);
    assert.equal(await app.path(), "/auth.html");
  });

  test("a request that gets no answer shows the platform's own error text", async () => {
    stub.answer(FORMS.login.path, { drop: true });
    const platformText = await app.asyncScript(
      "return fetch(arguments[0] + arguments[1], { method: 'POST' }).then(() => 'answered', (error) => error.message);",
      stub.baseUrl, FORMS.login.path,
    );
    assert.ok(platformText && platformText !== "answered", platformText);
    await fill(FORMS.login.fields);
    await submit("login");
    await app.waitFor(async () => (await state()).boxes["login-error"] !== null, { message: "transport failure" });
    assert.deepEqual((await state()).boxes, { ...NO_MESSAGES, "login-error": platformText });
    assert.deepEqual((await state()).buttons.login, ["Sign In", false]);
  });

  test("an answer is stored before the app opens: the user id in page storage, the tokens in the session store only", async () => {
    const ada = localSessionToken({ actorId: 42 });
    const bob = localSessionToken({ actorId: 43 });
    const cases = [
      // form, answer, zelk_user, stored tokens, where the window ends up
      ["login", { token: ada, refresh_token: "refresh-1" }, '{"id":42}', { zelk_token: ada, zelk_refresh_token: "refresh-1" }, "/"],
      // No refresh token in the answer: the one stored before stays.
      ["register", { token: bob }, '{"id":43}', { zelk_token: bob, zelk_refresh_token: "refresh-1" }, "/"],
      // A token without a readable payload: the id is unknown, and the gate sends the window back
      // (its refresh gets no answer, so both tokens stay as the page stored them).
      ["login", { token: "not-a-jwt", refresh_token: "refresh-2" }, "{}", { zelk_token: "not-a-jwt", zelk_refresh_token: "refresh-2" }, "/auth.html"],
    ];
    for (const [name, answer, user, tokens, landing] of cases) {
      stub.reset();
      stub.answer(FORMS[name].path, { status: 200, body: answer });
      stub.answer("/api/auth/refresh", { drop: true });
      await openSignInPage();
      await showForm(name);
      await fill(FORMS[name].fields);
      await app.script("window.__beforeReload = true");
      await submit(name);
      await app.waitFor(async () => (await app.script("return window.__beforeReload === undefined && document.readyState === 'complete'")) &&
        (await app.path()) === landing && (landing === "/auth.html" || (await app.script("return Boolean(document.getElementById('app-nav'))"))),
        { message: `${name} landing on ${landing}` });
      assert.equal(await storedUser(), user, name);
      assert.deepEqual(await app.storedSession(), tokens, name);
      const pageStorage = await app.script("return JSON.stringify(Object.entries(localStorage))");
      for (const secret of Object.values(tokens)) assert.ok(!pageStorage.includes(secret), `${secret} kept out of page storage`);
    }
  });

  test("fits the window at 1200 × 800 and at the smallest size, 700 × 500", async () => {
    try {
      for (const [width, height] of [[1200, 800], [700, 500]]) {
        await app.resize(width, height);
        await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
        await openSignInPage();
        await showForm("register");
        await fill({ ...FORMS.register.fields, "register-confirm": "different" });
        await submit("register");
        // The tallest panel, with its error shown, fits the window without any scrolling.
        const fit = await app.script(`const root = document.documentElement;
          return { sideways: root.scrollWidth > innerWidth, down: root.scrollHeight > innerHeight };`);
        assert.deepEqual(fit, { sideways: false, down: false }, `${width} × ${height}`);
        assert.equal((await state()).boxes["register-error"], "Passwords do not match.");
        await app.windowShot(`sign-in-${width}x${height}`);
      }
    } finally {
      await app.resize(1200, 800);
    }
  });

  test("outside the desktop shell, with no backend named in page storage, a request fails before it is sent", async () => {
    // The page files on a plain http origin of their own, loaded by a system browser: the app's
    // own window never leaves its origin.
    const files = await servePageFiles();
    const browser = await startChromium();
    try {
      await browser.get(`${files.url}/auth.html`);
      await browser.wait(() => browser.executeScript("return Boolean(document.getElementById('login-form')) && !window.__TALLYFERN__"), 10000);
      for (const [id, text] of Object.entries(FORMS.login.fields)) await browser.findElement(By.id(id)).sendKeys(text);
      await browser.findElement(By.css("#login-form button[type=submit]")).click();
      await browser.wait(async () => (await browser.executeScript(PAGE_STATE)).boxes["login-error"] !== null, 10000);
      assert.deepEqual((await browser.executeScript(PAGE_STATE)).boxes, { ...NO_MESSAGES, "login-error": "Proxy URL not configured." });
      assert.deepEqual(stub.requests, []);
    } finally {
      await browser.quit();
      await files.stop();
    }
  });
});
