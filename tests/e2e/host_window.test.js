import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { App } from "./lib/app.js";

describe("the main window", () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(() => app?.quit());

  test("shows the start document at the root path in a window titled Tallyfern", async () => {
    assert.equal(await app.path(), "/");
    assert.equal(await app.script("return location.origin"), "app://localhost");
    assert.equal(await app.script("return document.title"), "Tallyfern");
    const windows = execFileSync("xdotool", ["search", "--name", "^Tallyfern$"], { env: app.environment });
    assert.ok(String(windows).trim().length > 0, "a window named Tallyfern exists");
    assert.equal(await app.innerSize().then((s) => `${s.width}x${s.height}`), "1200x800");
  });

  test("serves the same assets to the system browser on 127.0.0.1:47629", async () => {
    const page = await fetch("http://127.0.0.1:47629/plaid_link_window.html?oauth_state_id=x");
    assert.equal(page.status, 200);
    assert.equal(page.headers.get("content-type"), "text/html");
    const start = await fetch("http://127.0.0.1:47629/budgets/2026-01");
    assert.match(await start.text(), /<title>Tallyfern<\/title>/);
  });

  test("cannot be made smaller than 700 × 500", async () => {
    await app.resize(400, 300);
    const size = await app.innerSize();
    assert.ok(size.width >= 700 && size.height >= 500, `inner size ${size.width}x${size.height}`);
    await app.resize(1200, 800);
  });

  test("keeps page storage across a restart", async () => {
    await app.script("localStorage.setItem('e2e-key', 'kept')");
    await app.restart();
    assert.equal(await app.script("return localStorage.getItem('e2e-key')"), "kept");
  });
});

describe("without a session bus", () => {
  test("the app runs as an independent instance", async () => {
    const app = await App.start({ keyring: false, env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } });
    try {
      // No bus means no credential store either: the session gate shows the sign-in page.
      await app.waitFor(() => app.script("return Boolean(document.getElementById('login-form'))"), { message: "sign-in page" });
      assert.equal(await app.script("return document.title"), "Tallyfern — Sign In");
    } finally {
      await app.quit();
    }
  });
});
