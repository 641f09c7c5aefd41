// Starts the real tallyfern-backend for a test suite: a free port, a fresh
// data directory and sandbox control on, unless the caller says otherwise.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { randomUUID } from "node:crypto";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// The app's OAuth return page, the redirect URI its link sessions are made with.
export const LOOPBACK_PAGE_URL = "http://127.0.0.1:47629/plaid_link_window.html";
export const BACKEND_BINARY = process.env.TALLYFERN_BACKEND ?? join(ROOT, "build/tallyfern-backend");

const START_TIMEOUT_MS = 15_000;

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
  const flags = (port) => ["--port", String(port), ...control, "--data-dir", dir, ...args];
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
    /** Stops the server and removes the data directory it was given none. */
    async stop() {
      await terminate(running.child);
      if (ownDir) rmSync(dir, { recursive: true, force: true });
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
