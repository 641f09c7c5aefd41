import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App, BINARY } from "./lib/app.js";

const SHELL = "const shell = await import('/js/vendor/shell-bindings.js');";

describe("secondary windows and events", () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(() => app?.quit());

  test("the bank window may emit to the main window and close itself, but not move itself", async () => {
    const opened = await app.asyncScript(`${SHELL}
      window.__results = [];
      await shell.listen("plaid-link-result", ({ payload }) => window.__results.push(payload));
      const bank = new shell.WebviewWindow("plaid-link",
        { url: "/plaid_link_window.html", title: "Connect a Bank", width: 500, height: 700 });
      const outcome = await new Promise((done) => {
        bank.once("window://created", () => done("created"));
        bank.once("window://error", ({ payload }) => done("error: " + payload));
      });
      const again = new shell.WebviewWindow("plaid-link", { url: "/plaid_link_window.html" });
      const duplicate = await new Promise((done) => again.once("window://error", ({ payload }) => done(payload)));
      return { outcome, duplicate, windows: await window.__TALLYFERN__.invoke("window:get_all_windows") };`);
    assert.deepEqual(opened, {
      outcome: "created",
      duplicate: "a window with label 'plaid-link' already exists",
      windows: ["main", "plaid-link"],
    });

    const main = await app.driver.getWindowHandle();
    const bank = await app.waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main));
    await app.driver.switchTo().window(bank);
    let inBank;
    try {
      inBank = await app.asyncScript(`${SHELL}
      await app_ready();
      async function app_ready() { while (!window.__TALLYFERN__) await new Promise((r) => setTimeout(r, 20)); }
      const win = shell.getCurrentWebviewWindow();
      const move = await win.setPosition({ x: 0, y: 0 }).then(() => "moved", (e) => e.message);
      const focus = await win.setFocus().then(() => "focused", (e) => e.message);
      await shell.emitTo("main", "plaid-link-result", { type: "plaid-link-exit", note: "<b>bye</b>" });
      // Close once this script's answer is on its way back.
      setTimeout(() => win.close(), 100);
      return { label: win.label, move, focus };`);
    } finally {
      await app.driver.switchTo().window(main);
    }
    assert.deepEqual(inBank, {
      label: "plaid-link",
      move: "Command window:set_position not allowed by ACL",
      focus: "Command window:set_focus not allowed by ACL",
    });

    assert.deepEqual(await app.waitFor(() => app.script("return window.__results.length && window.__results")), [
      { type: "plaid-link-exit", note: "<b>bye</b>" },
    ]);
    assert.deepEqual(
      await app.waitFor(async () => {
        const labels = await app.asyncScript(`return window.__TALLYFERN__.invoke("window:get_all_windows")`);
        return labels.length === 1 && labels;
      }),
      ["main"],
    );
  });

  test("a window shows only pages of the app", async () => {
    const refused = await app.asyncScript(`
      return window.__TALLYFERN__.invoke("window:create", { label: "plaid-link", url: "https://example.com/" })
        .then(() => "created", (e) => e.message);`);
    assert.match(refused, /pages of the app only/);
  });
});

describe("single instance and deep links", () => {
  const link = "tallyfern://plaid-link-success?data=eyJleHRlcm5hbF9pZCI6IngifQ";
  let app;
  before(async () => {
    app = await App.start({ args: [link] });
  });
  after(() => app?.quit());

  test("a start by link answers that link as the current one", async () => {
    assert.deepEqual(await app.asyncScript(`${SHELL} return shell.getCurrentDeepLinkUrls();`), [link]);
  });

  test("a second start hands its link to the running instance and exits", async () => {
    await app.asyncScript(`${SHELL}
      window.__links = [];
      await shell.onOpenUrl((urls) => window.__links.push(urls));`);
    const second = await app.run(BINARY, ["tallyfern://plaid-link-exit", "not-a-link", "/tmp/file"]);
    assert.equal(second.code, 0, second.stderr);
    assert.deepEqual(await app.waitFor(() => app.script("return window.__links.length && window.__links")), [
      ["tallyfern://plaid-link-exit"],
    ]);
    const state = await app.asyncScript(`${SHELL}
      return { current: await shell.getCurrentDeepLinkUrls(),
               windows: await window.__TALLYFERN__.invoke("window:get_all_windows") };`);
    assert.deepEqual(state, { current: ["tallyfern://plaid-link-exit"], windows: ["main"] });

    // A start without links changes nothing at all.
    assert.equal((await app.run(BINARY, [])).code, 0);
    assert.deepEqual(await app.script("return window.__links.length"), 1);
  });

  test("a link that is not valid UTF-8 is dropped and the running instance carries on", async () => {
    await app.asyncScript(`${SHELL}
      window.__lastLinks = [];
      await shell.onOpenUrl((urls) => window.__lastLinks.push(urls));`);
    // Node cannot pass bytes that are not UTF-8 as an argument; the shell can.
    const script = `exec "$0" "$(printf 'tallyfern:\\377')" "$(printf 'tallyfern://x\\300y')" tallyfern://after`;
    const second = await app.run("sh", ["-c", script, BINARY]);
    assert.equal(second.code, 0, second.stderr);
    assert.deepEqual(await app.waitFor(() => app.script("return window.__lastLinks.length && window.__lastLinks")), [
      ["tallyfern://after"],
    ]);
    assert.deepEqual(await app.asyncScript(`${SHELL} return shell.getCurrentDeepLinkUrls();`), ["tallyfern://after"]);
  });
});
