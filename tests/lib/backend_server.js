// Starts the real tallyfern-backend for a test suite: a free port, a fresh
// data directory and sandbox control on, unless the caller says otherwise.
// With TALLYFERN_BACKEND_DATABASE=postgresql each server gets a fresh
// database in a PostgreSQL cluster this process starts for itself.
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { chownSync, closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { randomUUID } from "node:crypto";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// The app's OAuth return page, the redirect URI its link sessions are made with.
export const LOOPBACK_PAGE_URL = "http://127.0.0.1:47629/plaid_link_window.html";
export const BACKEND_BINARY = process.env.TALLYFERN_BACKEND ?? join(ROOT, "build/tallyfern-backend");

const START_TIMEOUT_MS = 15_000;

/** "postgresql" when the suite runs against PostgreSQL, else "sqlite". */
export const BACKEND_DATABASE = process.env.TALLYFERN_BACKEND_DATABASE === "postgresql" ? "postgresql" : "sqlite";
const PG_BIN = process.env.TALLYFERN_PG_BIN ?? "/usr/lib/postgresql/15/bin";

/** Whether the PostgreSQL server programs are installed. */
export function postgresInstalled() {
  return ["initdb", "postgres", "pg_isready", "createdb"].every((name) => existsSync(join(PG_BIN, name)));
}

function freePort() {
  return new Promise((resolvePromise, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolvePromise(port));
    });
  });
}

let cluster;

/**
 * The process's own PostgreSQL cluster, started on first use: initdb into a
 * temporary directory (as the postgres user when running as root, since
 * initdb refuses root), on a free loopback port, stopped when the process
 * exits. Answers { port, createDatabase() }.
 */
export function postgresCluster() {
  cluster ??= startCluster();
  return cluster;
}

async function startCluster() {
  if (!postgresInstalled()) {
    throw new Error(`PostgreSQL is not installed (no ${PG_BIN}/initdb): scripts/setup installs postgresql-15`);
  }
  const dir = mkdtempSync(join(tmpdir(), "tallyfern-pg-"));
  const asRoot = process.getuid?.() === 0;
  const tool = (name) => join(PG_BIN, name);
  const command = (name, args) => (asRoot ? ["runuser", ["-u", "postgres", "--", tool(name), ...args]] : [tool(name), args]);
  const runSync = (name, args) => {
    const [program, all] = command(name, args);
    const result = spawnSync(program, all, { encoding: "utf8" });
    if (result.status !== 0) throw new Error(`${name} failed (${result.status}): ${result.stderr || result.stdout}`);
  };
  if (asRoot) {
    const uid = Number(spawnSync("id", ["-u", "postgres"], { encoding: "utf8" }).stdout);
    const gid = Number(spawnSync("id", ["-g", "postgres"], { encoding: "utf8" }).stdout);
    chownSync(dir, uid, gid);
  }
  const data = join(dir, "data");
  runSync("initdb", ["-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-locale", "--no-sync"]);
  const port = await freePort();
  // Durability does not matter for a throwaway cluster; speed does.
  const [program, args] = command("postgres", [
    "-D", data, "-p", String(port), "-k", dir, "-c", "listen_addresses=127.0.0.1",
    "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=300",
  ]);
  // The log goes to a file: a pipe would keep this process alive.
  const logFile = join(dir, "postgres.log");
  const logFd = openSync(logFile, "a");
  const server = spawn(program, args, { stdio: ["ignore", logFd, logFd] });
  closeSync(logFd);
  server.unref();
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8").slice(-8192) : "");
  const stop = () => {
    // The postmaster itself, by its pid file (runuser need not pass signals
    // on): a fast shutdown, waited for so that the directory can go.
    let pid = 0;
    try {
      pid = Number(readFileSync(join(data, "postmaster.pid"), "utf8").split("\n")[0]);
    } catch {
      // never started, or already gone
    }
    if (pid > 0) {
      try {
        process.kill(pid, "SIGINT");
        spawnSync("sh", ["-c", `while kill -0 ${pid} 2>/dev/null; do sleep 0.05; done`], { timeout: 10_000 });
      } catch {
        // already gone
      }
    }
    rmSync(dir, { recursive: true, force: true });
  };
  process.once("exit", stop);
  for (const signal of ["SIGINT", "SIGTERM"]) {
    process.once(signal, () => {
      stop();
      process.exit(130);
    });
  }
  const deadline = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    if (server.exitCode !== null) throw new Error(`postgres exited (${server.exitCode}):\n${log()}`);
    const ready = spawnSync(tool("pg_isready"), ["-q", "-h", "127.0.0.1", "-p", String(port)]);
    if (ready.status === 0) break;
    if (Date.now() > deadline) throw new Error(`postgres did not start in time:\n${log()}`);
    await new Promise((done) => setTimeout(done, 100));
  }
  return {
    port,
    /** A fresh, empty database; answers its postgresql:// URI. */
    createDatabase() {
      const name = `tallyfern_${randomUUID().replaceAll("-", "")}`;
      runSync("createdb", ["-h", "127.0.0.1", "-p", String(port), "-U", "postgres", name]);
      return `postgresql://postgres@127.0.0.1:${port}/${name}`;
    },
  };
}

// The database each data directory was started with, so that a server
// started again on the same directory finds its data.
const databaseOfDir = new Map();

async function databaseFlags(dir, args) {
  if (BACKEND_DATABASE !== "postgresql" || args.includes("--database")) return [];
  if (!databaseOfDir.has(dir)) databaseOfDir.set(dir, (await postgresCluster()).createDatabase());
  return ["--database", databaseOfDir.get(dir)];
}

function launch(args) {
  const child = spawn(BACKEND_BINARY, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    stderr = (stderr + chunk).slice(-8192);
    if (process.env.TALLYFERN_BACKEND_LOG) process.stderr.write(chunk);
  });
  return new Promise((resolvePromise, reject) => {
    let stdout = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`tallyfern-backend did not start in time:\n${stderr}`));
    }, START_TIMEOUT_MS);
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const match = stdout.match(/listening on (http:\/\/[^\s]+)/);
      if (!match) return;
      clearTimeout(timer);
      child.stdout.removeAllListeners("data");
      child.stdout.resume();
      const baseUrl = match[1];
      resolvePromise({ child, baseUrl, port: Number(new URL(baseUrl).port) });
    });
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`tallyfern-backend exited (${code ?? signal}) before listening:\n${stderr}`));
    });
    child.once("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

async function terminate(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, "exit");
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
  await exited;
  clearTimeout(timer);
}

/**
 * Starts a server. `args` are extra flags; `dataDir` an existing data
 * directory (otherwise a fresh temporary one, removed by stop());
 * `sandboxControl` false leaves the /sandbox/ endpoints off.
 */
export async function startBackend({ args = [], dataDir, sandboxControl = true } = {}) {
  const ownDir = !dataDir;
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), "tallyfern-backend-"));
  const control = sandboxControl ? ["--sandbox-control"] : [];
  const database = await databaseFlags(dir, args);
  const flags = (port) => ["--port", String(port), ...control, "--data-dir", dir, ...database, ...args];
  let running = await launch(flags(0));

  const server = {
    get baseUrl() {
      return running.baseUrl;
    },
    get port() {
      return running.port;
    },
    get process() {
      return running.child;
    },
    dataDir: dir,
    /** The --database URI when running on PostgreSQL, else undefined. */
    databaseUrl: database[1],
    /** Stops the server and removes the data directory it was given none. */
    async stop() {
      await terminate(running.child);
      if (ownDir) rmSync(dir, { recursive: true, force: true });
    },
    /** Stops for now, keeping the port and data directory for resume(). */
    async halt() {
      await terminate(running.child);
    },
    /** Starts again after halt(), on the same port and data directory. */
    async resume() {
      running = await launch(flags(running.port));
    },
    /** Stops and starts again on the same port and data directory. */
    async restart() {
      await terminate(running.child);
      running = await launch(flags(running.port));
    },
    /** POSTs JSON to a /sandbox/ control endpoint; the parsed answer, or throws. */
    async control(path, body = {}) {
      const clean = path.replace(/^\/+/, "").replace(/^sandbox\//, "");
      const answer = await request(running.baseUrl, `/sandbox/${clean}`, { method: "POST", body });
      if (answer.status < 200 || answer.status > 299) {
        throw new Error(`control ${clean} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
      }
      return answer.body;
    },
    /**
     * Connects a sandbox institution for the user without Link's screens, as a
     * finished link would: link session, a sandbox public token, exchange.
     * Answers the connection's external id, or throws.
     */
    async connectBank(user, { institutionId = "ins_fernbank", institutionName = "Fernbank" } = {}) {
      const call = async (capability, payload) => {
        const answer = await invoke(running.baseUrl, user.token, capability, payload);
        if (answer.status !== 200) throw new Error(`${capability} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
        return answer.body;
      };
      const { link_token } = await call("link_session", { products: ["transactions"], redirect_uri: LOOPBACK_PAGE_URL });
      const { public_token } = await server.control("bank/public_token", { link_token, institution_id: institutionId });
      const { external_id } = await call("exchange_token", {
        public_token,
        institution_name: institutionName,
        item_type: "depository",
      });
      return external_id;
    },
  };
  return server;
}

/**
 * One request: JSON body and Bearer token when given. Answers the status,
 * the headers and the body (parsed when it is JSON, else its text).
 */
export async function request(baseUrl, path, { method = "GET", token, body, headers = {} } = {}) {
  const allHeaders = { ...headers };
  if (token) allHeaders.Authorization = `Bearer ${token}`;
  let payload = body;
  if (body !== undefined && typeof body !== "string" && !(body instanceof Uint8Array)) {
    payload = JSON.stringify(body);
  }
  if (payload !== undefined) allHeaders["Content-Type"] ??= "application/json";
  const response = await fetch(`${baseUrl}${path}`, { method, headers: allHeaders, body: payload });
  const text = await response.text();
  let parsed = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    // not JSON: keep the text
  }
  return { status: response.status, headers: response.headers, body: parsed };
}

/** Calls a capability with the envelope the app's client sends. */
export function invoke(baseUrl, token, capability, payload = {}, signature) {
  const envelope = signature ? { capability, payload, signature } : { capability, payload };
  return request(baseUrl, "/api/capability", { method: "POST", token, body: envelope });
}

/** Registers a new account; its tokens and user, plus the e-mail and password used. */
export async function registerUser(baseUrl, email = `user-${randomUUID()}@example.test`, password = "correct horse 1") {
  const answer = await request(baseUrl, "/api/auth/register", {
    method: "POST",
    body: { email, password, password_confirmation: password },
  });
  if (answer.status !== 201) throw new Error(`register answered ${answer.status}: ${JSON.stringify(answer.body)}`);
  return { ...answer.body, email, password };
}
