import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { App, makeHome } from "./lib/app.js";

const directivesOf = (policy) => Object.fromEntries(policy.split("; ").map((d) => [d.split(" ")[0], d.split(" ").slice(1)]));
const pagePolicy = (app) => app.asyncScript(`return (await fetch("/")).headers.get("Content-Security-Policy");`);
const backendSettings = (app) => app.asyncScript(`const s = await import('/js/backend_settings.js');
  return [s.BACKEND_BASE_URL, s.PLAID_LINK_SCRIPT_ORIGIN, s.PAYMENT_SCRIPT_ORIGIN];`);

/** A loopback server whose every path is a script that records its own origin in the page. */
async function scriptServer() {
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/javascript", "Access-Control-Allow-Origin": "*" });
    response.end(`(window.__ran ??= []).push(${JSON.stringify(`http://127.0.0.1:${server.address().port}`)});`);
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return { origin: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() };
}

describe("the content policy of the app's pages", () => {
  let app;
  let backend;
  let other;
  before(async () => {
    backend = await scriptServer();
    other = await scriptServer();
    app = await App.start({ backendUrl: `${backend.origin}/` });
  });
  after(async () => {
    await app?.quit();
    backend?.stop();
    other?.stop();
  });

  test("names exactly the app, the configured backend and the script origins, and no other loopback port", async () => {
    await app.waitFor(() => app.script("return Boolean(document.getElementById('main-content'))"));
    const directives = directivesOf(await pagePolicy(app));
    assert.deepEqual(directives["object-src"], ["'none'"]);
    assert.deepEqual(directives["base-uri"], ["'none'"]);
    const hashes = directives["script-src"].filter((s) => s.startsWith("'sha256-"));
    assert.equal(hashes.length, 2, "import map and module");
    // The script origins are the backend's when the build names none.
    assert.deepEqual(directives["script-src"].filter((s) => !hashes.includes(s)), ["'self'", backend.origin]);
    assert.deepEqual(directives["frame-src"], [backend.origin]);
    assert.deepEqual(directives["connect-src"], ["'self'", backend.origin]);
    assert.deepEqual(await backendSettings(app), [backend.origin, backend.origin, backend.origin]);
  });

  test("a script from the configured backend runs; one from another loopback port is refused", async () => {
    const results = await app.asyncScript(`window.__ran = [];
      const load = (src) => new Promise((resolve) => {
        const script = document.createElement("script");
        script.src = src;
        script.onload = () => resolve("loaded");
        script.onerror = () => resolve("refused");
        document.head.append(script);
      });
      return [await load(arguments[0] + "/allowed.js"), await load(arguments[1] + "/planted.js"), window.__ran];`,
      backend.origin, other.origin);
    assert.deepEqual(results, ["loaded", "refused", [backend.origin]]);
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

describe("the backend setting", () => {
  test("the flag wins over the settings file; a flag that is no usable address leaves the file's", async () => {
    const home = makeHome("backend-setting");
    const fromFile = "http://127.0.0.1:9/from-file";
    mkdirSync(join(home.config, "com.tallyfern.app"), { recursive: true });
    writeFileSync(join(home.config, "com.tallyfern.app", "settings.ini"), `[backend]\nurl=${fromFile}\nstart=false\n`);
    // Each flag passed, and the backend the pages and their policy then name.
    const cases = [
      ["http://user:secret@127.0.0.1:9", fromFile, "http://127.0.0.1:9"],
      ["http://127.0.0.1:10", "http://127.0.0.1:10", "http://127.0.0.1:10"],
    ];
    const app = await App.start({ home, backendUrl: cases[0][0] });
    try {
      for (const [flag, baseUrl, origin] of cases) {
        await app.useBackend(flag);
        assert.deepEqual(await backendSettings(app), [baseUrl, origin, origin], flag);
        assert.deepEqual(directivesOf(await pagePolicy(app))["connect-src"], ["'self'", origin], flag);
      }
    } finally {
      await app.quit();
      rmSync(home.home, { recursive: true, force: true });
    }
  });
});
