// The Debian package as a user meets it: unpacked, started with its desktop
// entry's command and no backend running, the app starts the backend
// installed beside it, a new account reaches the dashboard, and the backend
// ends with the app, also when the app is killed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { once } from "node:events";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, makeHome, ROOT } from "./lib/app.js";

const BUILD_DIR = resolve(ROOT, process.env.TALLYFERN_BUILD_DIR ?? "build");
const ID = "com.tallyfern.app";

function runOk(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20, timeout: 300_000, ...options });
  if (result.error) throw result.error;
  assert.equal(result.status, 0, `${command} ${args.join(" ")} failed:\n${result.stdout}\n${result.stderr}`);
  return result;
}

async function freePort() {
  const server = createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

/** The program and arguments of the desktop entry's Exec line, without field codes, found in `bin`. */
function desktopCommand(entry, bin) {
  const exec = readFileSync(entry, "utf8").match(/^Exec=(.*)$/m)[1];
  const [program, ...args] = exec.split(/\s+/).filter((word) => !/^%[a-zA-Z]$/.test(word));
  return { binary: program.includes("/") ? program : join(bin, program), args };
}

/** Process ids running `binary` with this home's data directory. */
function processesOf(binary, home) {
  const marker = `XDG_DATA_HOME=${home.data}\0`;
  return readdirSync("/proc").filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      return readlinkSync(`/proc/${pid}/exe`) === binary && readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker);
    } catch {
      return false;
    }
  }).map(Number);
}

const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);

describe("the installed package", () => {
  let work;
  let command;
  let backendBinary;
  let home;
  let baseUrl;
  const homes = [];
  const homeWithSettings = () => {
    const made = makeHome("installed");
    homes.push(made);
    mkdirSync(join(made.config, ID), { recursive: true });
    writeFileSync(join(made.config, ID, "settings.ini"), `[backend]\nurl=${baseUrl}\n`);
    return made;
  };

  before(async () => {
    assert.ok(existsSync(join(BUILD_DIR, "CPackConfig.cmake")), `no configured build in ${BUILD_DIR}: run scripts/build`);
    work = mkdtempSync(join(tmpdir(), "tallyfern-installed-"));
    runOk("cpack", ["-G", "DEB", "--config", join(BUILD_DIR, "CPackConfig.cmake"), "-B", work,
      "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"], { cwd: BUILD_DIR });
    const deb = readdirSync(work).find((name) => name.endsWith(".deb"));
    const root = join(work, "root");
    runOk("dpkg-deb", ["-x", join(work, deb), root]);
    command = desktopCommand(join(root, `usr/share/applications/${ID}.desktop`), join(root, "usr/bin"));
    backendBinary = join(root, "usr/bin/tallyfern-backend");

    // Nothing listens at the address the settings file names.
    baseUrl = `http://127.0.0.1:${await freePort()}`;
    home = homeWithSettings();
  });
  after(() => {
    for (const made of homes) rmSync(made.home, { recursive: true, force: true });
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("started from its desktop entry with no backend, it starts its own; a new account reaches the dashboard", async () => {
    const app = await App.start({ home, binary: command.binary, args: command.args, backendUrl: null, session: null });
    try {
      await app.waitFor(() => app.script("return location.pathname === '/auth.html' && Boolean(document.getElementById('register-form'))"),
        { message: "the sign-in page" });
      const [backend] = processesOf(backendBinary, home);
      assert.ok(backend, "a backend runs");
      assert.equal(parentOf(backend), app.hostPid(), "started by the app");
      assert.equal((await fetch(`${baseUrl}/api/health`)).status, 200);
      assert.ok(existsSync(join(home.appData, "backend")), "its data lives in the app's data directory");

      for (const [width, height] of [[1200, 800], [700, 500]]) {
        await app.resize(width, height);
        await app.windowShot(`installed-sign-in-${width}x${height}`);
      }
      await app.click('[data-tab="register"]');
      const fields = { "register-email": "new@example.com", "register-password": "pw-1234567", "register-confirm": "pw-1234567" };
      for (const [id, text] of Object.entries(fields)) await app.type(`#${id}`, text);
      await app.click("#register-form button[type=submit]");
      await app.waitFor(() => app.script("return location.pathname === '/' && Boolean(document.querySelector('#app-nav')) && Boolean(document.querySelector('#main-content h1'))"),
        { message: "the dashboard" });
      assert.equal(await app.script("return document.getElementById('login-error')"), null);
      for (const [width, height] of [[700, 500], [1200, 800]]) {
        await app.resize(width, height);
        await app.windowShot(`installed-dashboard-${width}x${height}`);
      }
    } finally {
      await app.quit();
    }
    assert.deepEqual(processesOf(backendBinary, home), [], "the backend ended with the app");
    await assert.rejects(fetch(`${baseUrl}/api/health`));
  });

  test("a killed app leaves no backend behind", async () => {
    const app = await App.start({ home, binary: command.binary, args: command.args, backendUrl: null, session: null });
    try {
      await app.waitFor(() => processesOf(backendBinary, home).length === 1, { message: "the started backend" });
      await app.kill();
      // The app's own waits refuse to run once it is killed.
      const deadline = Date.now() + 10000;
      while (processesOf(backendBinary, home).length > 0 && Date.now() < deadline) await sleep(50);
      assert.deepEqual(processesOf(backendBinary, home), [], "the backend ended with the killed app");
    } finally {
      await app.quit();
    }
  });

  test("with no backend beside it, the app runs on and the sign-in page says the backend cannot be reached", async () => {
    const lonely = join(work, "lonely");
    mkdirSync(lonely);
    copyFileSync(command.binary, join(lonely, "tallyfern"));
    chmodSync(join(lonely, "tallyfern"), 0o755);
    const app = await App.start({ home: homeWithSettings(), binary: join(lonely, "tallyfern"), args: command.args,
      backendUrl: null, session: null });
    try {
      await app.waitFor(() => app.script("return location.pathname === '/auth.html' && Boolean(document.getElementById('login-form'))"),
        { message: "the sign-in page" });
      await app.type("#login-email", "new@example.com");
      await app.type("#login-password", "pw-1234567");
      await app.click("#login-form button[type=submit]");
      const error = await app.waitFor(() => app.script("return document.getElementById('login-error')?.textContent || null"),
        { message: "the sign-in error" });
      assert.ok(error.length > 0);
      assert.equal(await app.path(), "/auth.html");
    } finally {
      await app.quit();
    }
  });

  test("with the start turned off by flag or settings file, no backend is started", async () => {
    // how the start is turned off: extra arguments, the settings file's extra line
    const cases = [
      [["--no-backend-start"], ""],
      [[], "start=false\n"],
    ];
    for (const [args, line] of cases) {
      const off = homeWithSettings();
      writeFileSync(join(off.config, ID, "settings.ini"), `[backend]\nurl=${baseUrl}\n${line}`);
      const app = await App.start({ home: off, binary: command.binary, args: [...command.args, ...args], backendUrl: null,
        session: null });
      try {
        await app.waitFor(() => app.script("return location.pathname === '/auth.html'"), { message: "the sign-in page" });
        assert.deepEqual(processesOf(backendBinary, off), [], args.join(" ") || line);
        await assert.rejects(fetch(`${baseUrl}/api/health`));
      } finally {
        await app.quit();
      }
    }
  });
});
