import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { once } from "node:events";
import { createServer } from "node:http";
import { join } from "node:path";
import { App, ROOT } from "./lib/app.js";

const SHELL = "const shell = await import('/js/vendor/shell-bindings.js');";

describe("the bridge from the app's pages", () => {
  let app;
  // A page of another origin the app's policy lets it frame: the backend's,
  // as a bank or payment script's frame would be.
  let foreign;
  before(async () => {
    foreign = createServer((request, response) => response.writeHead(200, { "Content-Type": "text/html" }).end("<p>foreign</p>"));
    foreign.listen(0, "127.0.0.1");
    await once(foreign, "listening");
    app = await App.start({ backendUrl: `http://127.0.0.1:${foreign.address().port}` });
  });
  after(async () => {
    await app?.quit();
    foreign?.close();
  });

  test("runs SQL with bound values and answers rows, ids and counts", async () => {
    const result = await app.asyncScript(`${SHELL}
      const db = await shell.SqlDatabase.load("sqlite:bridge.db");
      await db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, amount REAL, note TEXT)");
      const first = await db.execute("INSERT INTO t (name, amount, note) VALUES (?, ?, ?)", ["rent", 1200.5, null]);
      const second = await db.execute("INSERT INTO t (name, amount, note) VALUES (?, ?, ?)", ["o'brien \\"x\\"", 3, "n"]);
      const updated = await db.execute("UPDATE t SET amount = amount + 1");
      const rows = await db.select("SELECT * FROM t WHERE amount > ? ORDER BY id", [0]);
      const failure = await db.select("SELECT * FROM missing").catch((e) => e.message);
      return { first, second, updated, rows, failure, path: db.path };`);
    assert.deepEqual(result.first, { rowsAffected: 1, lastInsertId: 1 });
    assert.deepEqual(result.second, { rowsAffected: 1, lastInsertId: 2 });
    assert.equal(result.updated.rowsAffected, 2);
    assert.deepEqual(result.rows, [
      { id: 1, name: "rent", amount: 1201.5, note: null },
      { id: 2, name: `o'brien "x"`, amount: 4, note: "n" },
    ]);
    assert.match(result.failure, /no such table: missing/);
    assert.ok(existsSync(join(app.home.appData, "bridge.db")));
  });

  test("moves multi-megabyte files byte for byte within the app's directories", async () => {
    const result = await app.asyncScript(`${SHELL}
      const dir = await shell.appDataDir();
      const path = await shell.join(dir, "exports", "big.bin");
      await shell.mkdir(await shell.join(dir, "exports"), { recursive: true });
      const bytes = new Uint8Array(5 * 1024 * 1024);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 11)) & 255;
      const started = performance.now();
      await shell.writeFile(path, bytes);
      const back = await shell.readFile(path);
      const elapsed = performance.now() - started;
      let same = back instanceof Uint8Array && back.length === bytes.length;
      for (let i = 0; same && i < bytes.length; i++) same = back[i] === bytes[i];
      const moved = path + ".moved";
      await shell.rename(path, moved);
      const existsAfter = [await shell.exists(path), await shell.exists(moved)];
      await shell.remove(moved);
      return { dir, same, existsAfter, gone: await shell.exists(moved), elapsed };`);
    assert.equal(result.dir, app.home.appData);
    assert.equal(result.same, true);
    assert.deepEqual(result.existsAfter, [false, true]);
    assert.equal(result.gone, false);
  });

  test("refuses paths outside the app's directories, through .. or a symlink", async () => {
    const outside = join(app.home.home, "outside.txt");
    writeFileSync(outside, "private");
    mkdirSync(app.home.appData, { recursive: true });
    symlinkSync(app.home.home, join(app.home.appData, "escape"));
    const result = await app.asyncScript(`${SHELL}
      const dir = await shell.appDataDir();
      const attempt = (p) => p.then(() => "allowed", (e) => e.message);
      return {
        home: await attempt(shell.readFile(arguments[0])),
        dotdot: await attempt(shell.readFile(dir + "/../../outside.txt")),
        symlink: await attempt(shell.readFile(dir + "/escape/outside.txt")),
        write: await attempt(shell.writeFile(dir + "/escape/new.txt", new Uint8Array([1]))),
      };`, outside);
    for (const [name, message] of Object.entries(result)) assert.match(message, /forbidden path/, name);
    assert.equal(existsSync(join(app.home.home, "new.txt")), false);
  });

  test("refuses window setters and unknown commands with the grant's messages", async () => {
    const result = await app.asyncScript(`${SHELL}
      const win = shell.getCurrentWebviewWindow();
      const attempt = (p) => p.then(() => "allowed", (e) => e.message);
      return {
        label: win.label,
        setTitle: await attempt(win.setTitle("hijacked")),
        setSize: await attempt(win.setSize({ width: 10, height: 10 })),
        unknown: await attempt(window.__TALLYFERN__.invoke("nothing:here")),
        confirm: window.confirm("really?"),
        badArgs: await attempt(window.__TALLYFERN__.invoke("sql:select", { db: 1 })),
        title: await win.title(),
      };`);
    assert.equal(result.label, "main");
    assert.equal(result.setTitle, "Command window:set_title not allowed by ACL");
    assert.equal(result.setSize, "Command window:set_size not allowed by ACL");
    assert.equal(result.unknown, "Command nothing:here not found");
    assert.equal(result.confirm, false, "confirm never answers yes by itself");
    assert.match(result.badArgs, /argument 'db' must be text/);
    assert.equal(result.title, "Tallyfern");
  });

  test("is unusable from a frame of another origin", async () => {
    await app.asyncScript(`
      const frame = document.createElement("iframe");
      frame.id = "foreign";
      frame.src = arguments[0];
      await new Promise((done) => { frame.onload = done; document.body.append(frame); });`, `${app.backendUrl}/frame.html`);
    await app.driver.switchTo().frame(await app.find("#foreign"));
    try {
      const result = await app.asyncScript(`
        const handler = window.webkit?.messageHandlers?.tallyfern;
        const forged = handler
          ? await handler.postMessage({ secret: "guess", command: "fs:read_file", args: { path: "/etc/passwd" } })
              .then(() => "answered", (e) => String(e?.message ?? e))
          : "no handler";
        return { origin: location.origin, bridge: typeof window.__TALLYFERN__, forged };`);
      assert.equal(result.origin, app.backendUrl);
      assert.equal(result.bridge, "undefined");
      assert.notEqual(result.forged, "answered");
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  });

  test("has a handler for every command the grant lets the pages call", async () => {
    const grant = JSON.parse(readFileSync(join(ROOT, "host/config/grant.json"), "utf8"));
    // Last in the suite: calling everything closes the databases too. Closing
    // the window would end the suite; the windows suite covers it.
    const callable = grant.offered.filter((command) => grant.allowed.includes(command) && command !== "window:close");
    const answers = await app.asyncScript(
      `const answers = {};
       for (const command of arguments[0]) {
         answers[command] = await window.__TALLYFERN__.invoke(command, {}).then(() => "answered", (e) => e.message);
       }
       return answers;`,
      callable,
    );
    const missing = Object.entries(answers).filter(([, answer]) => /not found|not allowed/.test(answer));
    assert.deepEqual(missing, []);
  });
});
