// Drives the real tallyfern binary through WebKitWebDriver. Every app gets its
// own HOME and XDG directories and its own D-Bus session bus, so suites never
// see each other's data or running instance.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import webdriver from "selenium-webdriver";
import http from "selenium-webdriver/http/index.js";

const { By, Capabilities, Key, WebDriver } = webdriver;

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const BINARY = process.env.TALLYFERN_BINARY ?? join(ROOT, "build/tallyfern");
export const ARTIFACTS = join(ROOT, "tests/e2e/artifacts");
export const APP_ORIGIN = "app://localhost";
// Where apps without a backend look for one: a loopback port nothing listens
// on, with the app's own start of a backend turned off.
export const DEAD_BACKEND_URL = "http://127.0.0.1:9";

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

async function waitForDriver(port, child) {
  for (let attempt = 0; attempt < 100; attempt++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

/** Fresh HOME and XDG directories for one suite. */
export function makeHome(name = "suite") {
  const home = mkdtempSync(join(tmpdir(), `tallyfern-${name}-`));
  const dirs = {
    home,
    config: join(home, "config"),
    data: join(home, "data"),
    cache: join(home, "cache"),
    runtime: join(home, "runtime"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { ...dirs, appData: join(dirs.data, "com.tallyfern.app") };
}

/** The first string literal of GVariant text (as gdbus prints it), unescaped. */
function parseGVariantString(text) {
  const quote = text[0];
  if (quote !== "'" && quote !== '"') return null;
  let out = "";
  for (let i = 1; i < text.length; i++) {
    const c = text[i];
    if (c === quote) return out;
    if (c !== "\\") {
      out += c;
      continue;
    }
    const next = text[++i];
    const hex = next === "u" ? 4 : next === "U" ? 8 : 0;
    if (hex) {
      out += String.fromCodePoint(parseInt(text.slice(i + 1, i + 1 + hex), 16));
      i += hex;
    } else {
      out += { n: "\n", t: "\t", r: "\r", b: "\b", f: "\f", v: "\v" }[next] ?? next;
    }
  }
  return null;
}

/** A Secret Service on the given bus, unlocked, for the credential store. */
async function startKeyring(home, bus) {
  const child = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
    env: { ...process.env, HOME: home.home, XDG_RUNTIME_DIR: home.runtime, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ["pipe", "ignore", "ignore"],
  });
  child.stdin.end("e2e-keyring-password");
  // The daemon owns its bus name once it is ready.
  for (let attempt = 0; attempt < 100; attempt++) {
    const names = await new Promise((done) => {
      const probe = spawn("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
        { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ["ignore", "pipe", "ignore"] });
      let out = "";
      probe.stdout.on("data", (chunk) => (out += chunk));
      probe.on("close", () => done(out));
    });
    if (names.includes("org.freedesktop.secrets")) return child;
    await sleep(50);
  }
  throw new Error("gnome-keyring-daemon did not start");
}

/** Whether any process still runs with this data directory (the app or its web processes). */
function processesUsing(dataDir) {
  const marker = `XDG_DATA_HOME=${dataDir}\0`;
  return readdirSync("/proc").some((pid) => {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) return false;
    try {
      return readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker);
    } catch {
      return false;
    }
  });
}

/** A private session bus; stopped with the app. */
async function startSessionBus(home) {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env: { ...process.env, HOME: home.home, XDG_RUNTIME_DIR: home.runtime },
    stdio: ["ignore", "pipe", "ignore"],
  });
  let address = "";
  for await (const chunk of child.stdout) {
    address += chunk;
    if (address.includes("\n")) break;
  }
  return { child, address: address.trim() };
}

function environmentFor(home, bus, extra) {
  return {
    ...process.env,
    HOME: home.home,
    XDG_CONFIG_HOME: home.config,
    XDG_DATA_HOME: home.data,
    XDG_CACHE_HOME: home.cache,
    XDG_RUNTIME_DIR: home.runtime,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    // No accessibility bus: nothing here reads it, and it only adds noise.
    NO_AT_BRIDGE: "1",
    // Software rendering: there is no GPU under Xvfb. (Turning compositing off
    // instead makes screenshots after a window resize never answer.)
    LIBGL_ALWAYS_SOFTWARE: "1",
    ...extra,
  };
}

// Loaded only by suites that talk to a backend; sandbox control is on.
async function startSuiteBackend(options) {
  const { startBackend } = await import("../../lib/backend_server.js");
  return startBackend(options);
}

const jwtSegment = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");

/**
 * An access token the app's session gate accepts without asking a backend: the
 * gate reads only its expiry (2100-01-01 here); a real backend refuses it.
 */
export function localSessionToken({ exp = 4102444800, actorId = 1 } = {}) {
  return `${jwtSegment({ alg: "HS256", typ: "JWT" })}.${jwtSegment({ exp, iat: 1700000000, actor_id: actorId })}.e2e`;
}

/** A session the gate lets into the app: a locally valid access token and a refresh token. */
export const SIGNED_IN = Object.freeze({ zelk_token: localSessionToken(), zelk_refresh_token: "e2e-refresh-token" });

export class App {
  /**
   * Starts the app for a suite. Options: home (from makeHome, to share data
   * across restarts), args (extra app arguments), env (extra environment),
   * keyring (false: no credential store, so the session gate shows the
   * sign-in page), session (the session map the app finds in "auth.json" at
   * start, SIGNED_IN by default; null starts signed out), backend (true: start
   * a backend server for the suite and point the app at it), backendUrl (the
   * app's --backend-url, with its own start of a backend off; DEAD_BACKEND_URL
   * by default, null: no backend flags, so the app follows its settings file),
   * binary (the app's executable, BINARY by default).
   */
  static async start({ home, args = [], env = {}, keyring = true, session = SIGNED_IN, backend = false, backendUrl,
    binary = BINARY } = {}) {
    const app = new App(home ?? makeHome(), args, env);
    app.binary = binary;
    app.keyring = keyring;
    app.ownsHome = !home;
    if (session) app.writeSessionFile(session);
    if (backend) {
      // Its data lives in the suite's home, so a stopped backend can start again with it.
      const dataDir = join(app.home.home, "backend");
      mkdirSync(dataDir, { recursive: true });
      app.backend = await startSuiteBackend({ dataDir });
    }
    app.backendUrl = backendUrl !== undefined ? backendUrl : (app.backend?.baseUrl ?? DEAD_BACKEND_URL);
    try {
      await app.#launch();
    } catch (error) {
      await app.quit();
      throw error;
    }
    return app;
  }

  constructor(home, args, env) {
    this.home = home;
    this.args = args;
    this.env = env;
  }

  #killed = false;

  async #launch() {
    this.#killed = false;
    this.bus = await startSessionBus(this.home);
    if (this.keyring) this.keyringDaemon = await startKeyring(this.home, this.bus);
    const port = await freePort();
    this.environment = environmentFor(this.home, this.bus, this.env);
    this.driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: this.environment,
      stdio: ["ignore", "ignore", process.env.TALLYFERN_E2E_DEBUG ? "inherit" : "ignore"],
    });
    await waitForDriver(port, this.driverProcess);
    const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`));
    const backendArgs = this.backendUrl === null ? [] : [`--backend-url=${this.backendUrl}`, "--no-backend-start"];
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: this.binary, args: ["--automation", ...backendArgs, ...this.args] },
    });
    this.driver = await WebDriver.createSession(executor, capabilities);
    await this.waitFor(() => this.script("return document.readyState === 'complete'"));
    // The start document's body stays empty until boot draws the shell (or its
    // error): wait for that, so a test never races the shell replacing the body.
    await this.waitFor(() => this.script("return document.body.childElementCount > 0"), { message: "boot" });
  }

  /** Quits and starts again with the same directories. */
  async restart() {
    await this.#stop();
    await this.#launch();
  }

  /** The app's own process (not its web processes), or null while none runs. */
  hostPid() {
    const marker = `XDG_DATA_HOME=${this.home.data}\0`;
    const binary = resolve(this.binary);
    for (const pid of readdirSync("/proc")) {
      if (!/^\d+$/.test(pid)) continue;
      try {
        if (readlinkSync(`/proc/${pid}/exe`) === binary && readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker)) {
          return Number(pid);
        }
      } catch {
        // gone, or not ours to read
      }
    }
    return null;
  }

  /**
   * Ends the app with SIGKILL, as a crash would: nothing of its own runs on the
   * way out. Waits for its process to start when it is still starting; a start
   * that was under way fails at once. restart() starts it again.
   */
  async kill() {
    const pid = await this.waitFor(() => this.hostPid(), { message: "the app's process" });
    process.kill(pid, "SIGKILL");
    await this.waitFor(() => this.hostPid() !== pid, { message: "the killed app to end" });
    this.#killed = true;
    // A driver still creating its session would wait for the dead app forever.
    this.driverProcess?.kill();
  }

  /** Ends the app (and the suite's backend); removes its directories unless the caller passed them in. */
  async quit() {
    try {
      await this.#stop();
    } finally {
      await this.backend?.stop();
      if (this.ownsHome) rmSync(this.home.home, { recursive: true, force: true });
    }
  }

  /** Writes the session file the app moves into its credential store at the next start. */
  writeSessionFile(session) {
    mkdirSync(this.home.appData, { recursive: true });
    writeFileSync(join(this.home.appData, "auth.json"), typeof session === "string" ? session : JSON.stringify(session));
  }

  /** The session map in the credential store, or null when there is no item. */
  async storedSession() {
    const text = await this.asyncScript("return (await import('/js/vendor/shell-bindings.js')).readCredential();");
    if (text && typeof text === "object") throw new Error(`reading the credential store: ${text.error}`);
    return text === null ? null : JSON.parse(text);
  }

  /** Replaces the session map in the credential store (the next start reads it). */
  async storeSession(session) {
    const result = await this.asyncScript(
      "await (await import('/js/vendor/shell-bindings.js')).replaceCredential(arguments[0]); return true;",
      JSON.stringify(session),
    );
    if (result !== true) throw new Error(`writing the credential store: ${result?.error}`);
  }

  /**
   * Points the app at the backend at baseUrl and runs the boot again with it:
   * another backend means a restart with that --backend-url, the same one a
   * reload of the start document.
   */
  async useBackend(baseUrl) {
    if (baseUrl !== this.backendUrl) {
      this.backendUrl = baseUrl;
      await this.restart();
      return;
    }
    await this.script("window.__beforeReload = true; location.href = '/';");
    await this.waitFor(() => this.script("return window.__beforeReload === undefined && document.readyState === 'complete' && document.body.childElementCount > 0"),
      { message: "the reload" });
  }

  async #stop() {
    const killed = this.#killed;
    this.#killed = false;
    try {
      // Ending the session closes the window, which ends the app; a killed
      // app's session ended with it.
      if (!killed) await this.driver?.quit();
    } finally {
      this.driverProcess?.kill();
      this.driver = null;
      // The next app must find the loopback port and the data files free.
      await this.waitFor(() => !processesUsing(this.home.data), { timeout: 10000, message: "the app to exit" }).catch(
        () => {},
      );
      this.keyringDaemon?.kill();
      this.bus?.child.kill();
    }
  }

  /** Runs a program with the app's environment (its bus and directories). */
  run(command, args) {
    return new Promise((done, fail) => {
      const child = spawn(command, args, { env: this.environment, stdio: ["ignore", "pipe", "pipe"] });
      let stdout = "";
      let stderr = "";
      child.stdout.on("data", (chunk) => (stdout += chunk));
      child.stderr.on("data", (chunk) => (stderr += chunk));
      child.on("error", fail);
      child.on("close", (code) => done({ code, stdout, stderr }));
    });
  }

  /** The native dialogs the app shows now (needs --automation, which start() passes). */
  async openDialogs() {
    const { stdout } = await this.#action("org.gtk.Actions.Describe", ["open-dialogs"]);
    const state = parseGVariantString(stdout.slice(stdout.indexOf("[<") + 2));
    return state ? JSON.parse(state) : [];
  }

  /** Waits until a native dialog is open and returns the first one open. */
  async dialog() {
    const open = await this.waitFor(async () => {
      const dialogs = await this.openDialogs();
      return dialogs.length ? dialogs : null;
    }, { message: "a native dialog" });
    return open[0];
  }

  /** Answers the newest native dialog with its "ok" or "cancel" button. */
  answerDialog(answer) {
    return this.#action("org.gtk.Actions.Activate", ["answer-dialog", `[<'${answer}'>]`, "{}"]);
  }

  #action(method, args) {
    return this.run("gdbus", ["call", "--session", "--dest", "com.tallyfern.app", "--object-path",
      "/com/tallyfern/app", "--method", method, ...args]);
  }

  /** Runs a function body in the page and returns its value. */
  script(body, ...args) {
    return this.driver.executeScript(body, ...args);
  }

  /**
   * Runs an async function body in the page (it may await the native bridge)
   * and returns what it resolves to; a rejection comes back as { error }.
   */
  asyncScript(body, ...args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const run = async (...args) => { ${body} };
       run(...Array.from(arguments).slice(0, -1)).then(
         (value) => done({ value }),
         (error) => done({ error: String(error?.message ?? error) }));`,
      ...args,
    ).then((result) => (result.error !== undefined ? result : result.value));
  }

  /**
   * Runs an async body in the page with the models (m), dbExec and dbRun at
   * hand and returns its value; a rejection in the page throws here.
   */
  async inPage(body, ...args) {
    const result = await this.asyncScript(
      `const m = await import('/js/mvc/models/index.js');
       const { dbExec, dbRun } = await import('/js/db.js');
       ${body}`,
      ...args,
    );
    if (result && typeof result === "object" && "error" in result && Object.keys(result).length === 1) {
      throw new Error(`page error: ${result.error}`);
    }
    return result;
  }

  /**
   * Starts an in-app navigation to path, with the main area and the modal
   * host emptied first, and returns without waiting for the drawing: for a
   * page that may leave again before a poll could see it.
   */
  async go(path) {
    await this.asyncScript(
      `document.getElementById('modal')?.replaceChildren();
       document.getElementById('main-content')?.replaceChildren();
       (await import('/js/router.js')).navigate(arguments[0]);`,
      path,
    );
  }

  /**
   * Navigates in-app to path and waits until the new drawing shows the
   * element `ready`. The main area and the modal host are emptied first, so
   * the wait can only be met by the new drawing.
   */
  async visit(path, ready) {
    await this.go(path);
    await this.waitFor(() => this.script("return Boolean(document.querySelector(arguments[0]))", ready), {
      message: `${path} showing ${ready}`,
    });
  }

  find(css) {
    return this.driver.findElement(By.css(css));
  }

  async click(css) {
    await (await this.find(css)).click();
  }

  async type(css, text) {
    await (await this.find(css)).sendKeys(text);
  }

  async text(css) {
    return (await this.find(css)).getText();
  }

  path() {
    return this.script("return location.pathname + location.search");
  }

  /** Presses keys with WebDriver key actions, as a keyboard would, wherever the focus is. */
  async press(...keys) {
    await this.driver.actions().sendKeys(...keys).perform();
  }

  /** Presses `key` while `modifier` (a webdriver Key such as Key.CONTROL) is held. */
  async pressWith(modifier, key) {
    await this.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
  }

  /** Whether the focused element matches the CSS selector. */
  focusIs(css) {
    return this.script("return document.activeElement?.matches(arguments[0]) ?? false", css);
  }

  async resize(width, height) {
    await this.driver.manage().window().setRect({ width, height });
  }

  innerSize() {
    return this.script("return { width: window.innerWidth, height: window.innerHeight }");
  }

  /**
   * Saves a PNG of a window of the app (the main window unless `title` names
   * another) as the X server shows it, under tests/e2e/artifacts, and returns
   * its path. WebDriver screenshots never answer while the web view draws
   * without compositing, as it does without a GPU, so this goes around them.
   * The X server's copy of the window trails the page by a few frames, more so
   * right after a resize, so it waits for that first.
   */
  async windowShot(name, { title = "Tallyfern" } = {}) {
    await this.asyncScript("for (let i = 0; i < 2; i++) await new Promise(requestAnimationFrame);");
    await sleep(600);
    // This app's windows first: a suite may run two apps side by side.
    const search = (...only) => this.run("xdotool", ["search", "--all", "--onlyvisible", ...only, "--name", `^${title}$`]);
    let { stdout } = await search("--pid", String(this.hostPid()));
    if (!stdout.trim()) ({ stdout } = await search());
    const window = stdout.trim().split("\n").at(-1);
    // Another app's window may lie over this one, and the copy is of what the screen shows.
    await this.run("xdotool", ["windowraise", window]);
    await this.asyncScript("for (let i = 0; i < 2; i++) await new Promise(requestAnimationFrame);");
    await sleep(300);
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, `${name}.png`);
    const { code, stderr } = await this.run("import", ["-window", window, file]);
    if (code !== 0) throw new Error(`import failed: ${stderr}`);
    return file;
  }

  /** Polls until fn() resolves truthy; returns that value. */
  async waitFor(fn, { timeout = 10000, interval = 50, message = "condition" } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      if (this.#killed) throw new Error(`the app was killed while waiting for ${message}`);
      try {
        last = await fn();
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${message}: ${last}`);
      await sleep(interval);
    }
  }
}
