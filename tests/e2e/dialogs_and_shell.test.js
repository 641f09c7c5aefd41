import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { App, makeHome } from "./lib/app.js";
import { installRecordingBrowser } from "./lib/recording_browser.js";

const SHELL = "const shell = await import('/js/vendor/shell-bindings.js');";

describe("native dialogs, the system browser and downloads", () => {
  let app;
  let opened;
  before(async () => {
    const home = makeHome("dialogs");
    opened = installRecordingBrowser(home, ["http", "https", "mailto"]);
    writeFileSync(join(home.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${join(home.home, "Downloads")}"\n`);
    app = await App.start({ home });
  });
  after(() => app?.quit());

  test("dialogConfirm shows a warning titled Tallyfern and is true only for Ok", async () => {
    for (const [answer, expected] of [["ok", true], ["cancel", false]]) {
      await app.script(`window.__answer = undefined;
        import('/js/vendor/shell-bindings.js').then((shell) =>
          shell.dialogConfirm("Delete this category?").then((value) => { window.__answer = value; }));`);
      const dialog = await app.dialog();
      assert.deepEqual(dialog, {
        title: "Tallyfern",
        message: "Delete this category?",
        kind: "warning",
        buttons: ["Cancel", "Ok"],
      });
      await app.answerDialog(answer);
      // Wait for any answer: false is one, so a truthy wait would run out on Cancel.
      await app.waitFor(async () => (await app.script("return window.__answer")) !== undefined, { message: answer });
      assert.equal(await app.script("return window.__answer"), expected);
      assert.deepEqual(await app.openDialogs(), []);
    }
  });

  test("alert shows a native dialog without waiting, prompt answers nothing and confirm never answers yes", async () => {
    const result = await app.script(`const started = Date.now();
      alert("Import finished <b>ok</b>");
      let wentAhead = false;
      if (confirm("Delete everything?")) wentAhead = true;
      return { returned: Date.now() - started < 1000, prompt: prompt("name?"), confirm: confirm("x"), wentAhead };`);
    assert.deepEqual(result, { returned: true, prompt: null, confirm: false, wentAhead: false });
    assert.equal((await app.dialog()).message, "Import finished <b>ok</b>");
    await app.answerDialog("ok");
  });

  test("shellOpen opens web addresses with the desktop's handler and refuses anything else", async () => {
    const result = await app.asyncScript(`${SHELL}
      const attempt = (p) => p.then(() => "opened", (e) => e.message);
      return {
        loopback: await attempt(shell.shellOpen("http://127.0.0.1:47629/plaid_link_window.html")),
        file: await attempt(shell.shellOpen("file:///etc/passwd")),
        bare: await attempt(shell.shellOpen("https://")),
        command: await attempt(shell.shellOpen("sh -c 'touch /tmp/x'")),
      };`);
    assert.equal(result.loopback, "opened");
    for (const refused of [result.file, result.bare, result.command]) assert.match(refused, /shell open refused/);
    await app.waitFor(() => opened().includes("http://127.0.0.1:47629/plaid_link_window.html"));
  });

  test("a link with target _blank opens in the system browser, not in the app", async () => {
    await app.script(`const link = document.createElement("a");
      link.id = "external"; link.href = "https://example.com/help"; link.target = "_blank";
      link.innerHTML = "<span>help</span>"; document.body.append(link);`);
    await app.click("#external span");
    await app.waitFor(() => opened().includes("https://example.com/help"));
    assert.equal(await app.path(), "/");
  });

  test("a page that sends its window to another site stays in the app and the site opens in the browser", async () => {
    const site = createServer((request, response) => response.end("<title>elsewhere</title>"));
    await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
    const away = `http://127.0.0.1:${site.address().port}/elsewhere`;
    try {
      await app.script(`window.__stayed = true; location.href = ${JSON.stringify(away)};`);
      await app.waitFor(() => opened().includes(away), { message: away });
      await app.script(`const opener = document.createElement("button");
        opener.id = "opener"; opener.textContent = "open";
        opener.addEventListener("click", () => window.open("https://example.com/popup"));
        document.body.append(opener);`);
      await app.click("#opener");
      await app.waitFor(() => opened().includes("https://example.com/popup"));
      assert.deepEqual(await app.script("return { origin: location.origin, stayed: window.__stayed }"), {
        origin: "app://localhost",
        stayed: true,
      });
      assert.deepEqual(await app.asyncScript(`return window.__TALLYFERN__.invoke("window:get_all_windows")`), ["main"]);
    } finally {
      site.close();
    }
  });

  test("a download is saved without a dialog into the Downloads directory", async () => {
    await app.script(`const url = URL.createObjectURL(new Blob(["id,amount\\n1,2.5\\n"], { type: "text/csv" }));
      const link = document.createElement("a");
      link.href = url; link.download = "export.csv"; document.body.append(link); link.click();`);
    const saved = join(app.home.home, "Downloads", "export.csv");
    await app.waitFor(() => existsSync(saved) && readFileSync(saved, "utf8").length > 0, { message: saved });
    assert.equal(readFileSync(saved, "utf8"), "id,amount\n1,2.5\n");
  });
});
