import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { BACKEND_BINARY, startBackend, request, invoke, registerUser } from "../lib/backend_server.js";

let server;
let user;
before(async () => {
  server = await startBackend();
  user = await registerUser(server.baseUrl);
});
after(() => server?.stop());

const MIB = 1 << 20;

test("bad input answers a JSON error and leaves the server answering", async () => {
  const capability = (body) => ({ method: "POST", path: "/api/capability", token: user.token, body });
  const cases = [
    ["not JSON", capability("{not json"), 400, "invalid_json"],
    ["a list", capability("[]"), 400, "invalid_json"],
    ["JSON null", capability("null"), 400, "invalid_json"],
    ["invalid UTF-8", capability(Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d])), 400, "invalid_json"],
    ["lone surrogate", capability('{"capability":"\\ud800","payload":{}}'), 400, "invalid_json"],
    ["capability a number", capability({ capability: 5, payload: {} }), 400, "invalid_request"],
    ["capability missing", capability({ payload: {} }), 400, "invalid_request"],
    ["payload missing", capability({ capability: "get_balance" }), 400, "invalid_request"],
    ["payload a list", capability({ capability: "get_balance", payload: [] }), 400, "invalid_request"],
    ["payload text", capability({ capability: "get_balance", payload: "{}" }), 400, "invalid_request"],
    ["unknown capability", capability({ capability: '<b>"x"</b>', payload: {} }), 404, "unknown_capability"],
    ["nested a million deep", capability(`{"capability":"get_balance","payload":${"[".repeat(MIB - 100)}`), 400, "invalid_json"],
    ["body over 1 MiB", capability({ capability: "get_balance", payload: { pad: "x".repeat(MIB) } }), 413, undefined],
    ["login email a number", { method: "POST", path: "/api/auth/login", body: { email: 5, password: "x" } }, 400, "invalid_request"],
    ["register body null", { method: "POST", path: "/api/auth/register", body: "null" }, 400, "invalid_json"],
    ["unknown path", { method: "GET", path: "/api/nothing" }, 404, undefined],
    ["unknown method", { method: "PUT", path: "/api/capability", body: {} }, 404, undefined],
    ["negative balance", { method: "POST", path: "/sandbox/balance", body: { email: user.email, balance_cents: -1 } }, 400, "invalid_request"],
    ["zero token lifetime", { method: "POST", path: "/sandbox/token_lifetime", body: { access_seconds: 0 } }, 400, "invalid_request"],
    ["top-ups not a flag", { method: "POST", path: "/sandbox/top_ups", body: { open: "yes" } }, 400, "invalid_request"],
    ["bank delay over a minute", { method: "POST", path: "/sandbox/bank_delay", body: { milliseconds: 60_001 } }, 400, "invalid_request"],
    ["capability call as text", { ...capability('{"capability":"get_balance","payload":{}}'), headers: { "Content-Type": "text/plain" } }, 415, "unsupported_media_type"],
  ];
  for (const [name, { path, ...options }, status, code] of cases) {
    const answer = await request(server.baseUrl, path, options);
    assert.equal(answer.status, status, name);
    assert.match(answer.headers.get("content-type"), /^application\/json/, name);
    assert.equal(typeof answer.body.error, "string", name);
    assert.equal(answer.body.code, code, name);
    if (options.method === "POST" && path === "/api/capability" && status !== 413 && status !== 415) {
      // Refused capability calls still carry the cost fields, all zero charged
      // (not those refused for their size or type before any route).
      assert.equal(answer.body.total_charged_cents, 0, name);
      assert.equal(typeof answer.body.status, "string", name);
    }
  }
  const unknown = await invoke(server.baseUrl, user.token, '<b>"x"</b>');
  assert.equal(unknown.body.error, 'Unknown capability: <b>"x"</b>');

  assert.deepEqual((await request(server.baseUrl, "/api/health")).body, { ok: true });
  const balance = await invoke(server.baseUrl, user.token, "get_balance");
  assert.equal(balance.body.balance_dollars, 1);
});

test("CORS headers go to the app's two origins only, on answers and preflights", async () => {
  const cases = [
    ["app://localhost", true],
    ["http://127.0.0.1:47629", true],
    ["http://127.0.0.1:47630", false],
    ["https://evil.example", false],
    ["null", false],
    [undefined, false],
  ];
  for (const [origin, allowed] of cases) {
    const headers = origin ? { Origin: origin } : {};
    const answer = await request(server.baseUrl, "/api/health", { headers });
    assert.equal(answer.headers.get("access-control-allow-origin"), allowed ? origin : null, String(origin));
    assert.equal(answer.headers.get("x-content-type-options"), "nosniff");
    assert.match(answer.headers.get("vary"), /Origin/);

    const preflight = await request(server.baseUrl, "/api/capability", {
      method: "OPTIONS",
      headers: { ...headers, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization" },
    });
    assert.equal(preflight.status, 204, String(origin));
    assert.equal(preflight.headers.get("access-control-allow-origin"), allowed ? origin : null, String(origin));
    if (allowed) {
      assert.equal(preflight.headers.get("access-control-allow-methods"), "GET, POST, DELETE");
      assert.equal(preflight.headers.get("access-control-allow-headers"), "Content-Type, Authorization, Accept");
    }
  }
});

test("the signing key is private to its owner, a stop is clean and tokens outlive a restart", async () => {
  assert.equal(statSync(join(server.dataDir, "jwt.key")).mode & 0o777, 0o600);
  const fresh = await startBackend({ dataDir: join(server.dataDir, "new") });
  await fresh.stop();
  assert.equal(statSync(join(server.dataDir, "new")).mode & 0o777, 0o700);
  const first = server.process;
  await server.restart();
  // SIGTERM ends the server by itself, not the harness's SIGKILL after a wait.
  assert.deepEqual([first.exitCode, first.signalCode], [0, null]);
  assert.equal((await invoke(server.baseUrl, user.token, "get_balance")).status, 200);
  const login = await request(server.baseUrl, "/api/auth/login", {
    method: "POST",
    body: { email: user.email, password: user.password },
  });
  assert.equal(login.status, 200);
});

test("sandbox control answers 404 unless the server runs with it", async () => {
  const plain = await startBackend({ sandboxControl: false });
  try {
    const paths = ["/sandbox/balance", "/sandbox/top_ups", "/sandbox/token_lifetime", "/sandbox/revoke_sessions", "/sandbox/bank_delay"];
    for (const path of paths) {
      const answer = await request(plain.baseUrl, path, { method: "POST", body: { open: true } });
      assert.equal(answer.status, 404, path);
    }
  } finally {
    await plain.stop();
  }
});

test("the command line: help, bad flags and a bad prices file", () => {
  const dir = mkdtempSync(join(tmpdir(), "tallyfern-flags-"));
  try {
    const prices = join(dir, "prices.json");
    writeFileSync(prices, '{"sync_transactions": {"raw_cost_cents": -1, "markup_cents": 0}}');
    const run = (...args) => spawnSync(BACKEND_BINARY, args, { encoding: "utf8", timeout: 10_000 });

    const help = run("--help");
    assert.equal(help.status, 0);
    assert.match(help.stdout, /--sandbox-control/);

    const cases = [
      [["--no-such-flag"], 2, /unknown option: --no-such-flag/],
      [["--port", "http"], 2, /--port/],
      [["--port"], 2, /--port needs a value/],
      [["--host", "0.0.0.0"], 2, /loopback/],
      [["--public-origin", "ftp://tallyfern.example"], 2, /--public-origin/],
      [["--public-origin", "https://tallyfern.example/api"], 2, /--public-origin/],
      [["--public-origin", "https://user@tallyfern.example"], 2, /--public-origin/],
      [["--access-token-seconds", "0"], 2, /--access-token-seconds/],
      [["--port", "0", "--data-dir", join(dir, "data"), "--prices", prices], 1, /raw_cost_cents/],
      [["--port", "0", "--data-dir", join(dir, "data"), "--prices", join(dir, "missing.json")], 1, /prices file/],
      [["--database", "sqlite:///tmp/x.db"], 2, /--database needs a postgresql:\/\/ URI/],
      [["--database-connections", "0"], 2, /--database-connections/],
      // Nothing listens on port 1; the password stays out of the message.
      [["--port", "0", "--data-dir", join(dir, "data"), "--database", "postgresql://tf:s3cret@127.0.0.1:1/x"], 1, /cannot connect/],
    ];
    for (const [args, status, message] of cases) {
      const result = run(...args);
      assert.equal(result.status, status, args.join(" "));
      assert.match(result.stderr, message, args.join(" "));
      assert.doesNotMatch(result.stderr, /s3cret/, args.join(" "));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
