import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

describe("the content policy of the app's pages", () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(() => app?.quit());

  test("the app's own scripts run and the policy names only the app, its backend and the two script origins", async () => {
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"));
    const policy = await app.asyncScript(`return (await fetch("/")).headers.get("Content-Security-Policy");`);
    const directives = Object.fromEntries(policy.split("; ").map((d) => [d.split(" ")[0], d.split(" ").slice(1)]));
    assert.deepEqual(directives["object-src"], ["'none'"]);
    assert.deepEqual(directives["base-uri"], ["'none'"]);
    assert.ok(directives["script-src"].includes("'self'"));
    assert.equal(directives["script-src"].filter((s) => s.startsWith("'sha256-")).length, 2, "import map and module");
    for (const directive of ["script-src", "frame-src", "connect-src"]) {
      assert.ok(!directives[directive].some((s) => s === "*" || s.includes("unsafe")), directive);
    }
  });

  test("markup that smuggles in a script or an inline handler does not run it", async () => {
    const ran = await app.asyncScript(`window.__ran = [];
      const script = document.createElement("script");
      script.textContent = "window.__ran.push('inline')";
      document.head.append(script);
      const holder = document.createElement("div");
      holder.innerHTML = '<img src="x" onerror="window.__ran.push(\\'onerror\\')"><a id="js" href="javascript:window.__ran.push(\\'link\\')">x</a>';
      document.body.append(holder);
      await new Promise((resolve) => setTimeout(resolve, 500));
      return window.__ran;`);
    assert.deepEqual(ran, []);
    await app.click("#js");
    assert.deepEqual(await app.script("return window.__ran"), []);
  });
});
