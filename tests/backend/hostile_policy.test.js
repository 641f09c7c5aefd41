// What a hostile client, a page of another site or a rebinding name can make
// the backend do: lock accounts, grow its memory, reach it under a foreign
// Host, read its files, keep a charge that was never settled.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import http from "node:http";
import net from "node:net";
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { randomUUID } from "node:crypto";

import { BACKEND_DATABASE, startBackend, request, invoke, registerUser } from "../lib/backend_server.js";

let server;
before(async () => {
  server = await startBackend();
});
after(() => server?.stop());

/**
 * One request from a chosen loopback address (the whole of 127/8 is
 * loopback), with the headers exactly as given. Answers status, headers and
 * the parsed body.
 */
function send({ from = "127.0.0.1", method = "POST", path, headers = {}, body, port = server.port }) {
  return new Promise((resolve, reject) => {
    const outgoing = http.request(
      { host: "127.0.0.1", port, path, method, localAddress: from, headers, agent: false },
      (response) => {
        let text = "";
        response.setEncoding("utf8");
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => {
          let parsed = text;
          try {
            parsed = JSON.parse(text);
          } catch {
            // not JSON: keep the text
          }
          resolve({ status: response.statusCode, headers: response.headers, body: parsed });
        });
      },
    );
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

const login = (from, email, password) =>
  send({
    from,
    path: "/api/auth/login",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });

const vmRssKiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+) kB/)[1]);

test("text, form and multipart posts are refused unread and count as no failure", async () => {
  const user = await registerUser(server.baseUrl);
  const fields = `email=${encodeURIComponent(user.email)}&password=wrong`;
  const boundary = "----x";
  const multipart = `--${boundary}\r\nContent-Disposition: form-data; name="email"\r\n\r\n${user.email}\r\n--${boundary}--\r\n`;
  const json = JSON.stringify({ email: user.email, password: "wrong" });
  const cases = [
    ["text/plain", json],
    ["text/plain;charset=UTF-8", json],
    ["application/x-www-form-urlencoded", fields],
    [`multipart/form-data; boundary=${boundary}`, multipart],
    ["application/jsonp", json],
    [undefined, json],
  ];
  // Ten rounds: twice the free failures, had any of them counted.
  for (let round = 0; round < 2; round++) {
    for (const [type, body] of cases) {
      const headers = type ? { "Content-Type": type } : {};
      const answer = await send({ from: "127.0.0.5", path: "/api/auth/login", headers, body });
      assert.equal(answer.status, 415, String(type));
      assert.equal(answer.body.code, "unsupported_media_type", String(type));
    }
  }
  const right = await send({
    from: "127.0.0.5",
    path: "/api/auth/login",
    headers: { "Content-Type": "Application/JSON; charset=utf-8" },
    body: JSON.stringify({ email: user.email, password: user.password }),
  });
  assert.equal(right.status, 200);
  // Nothing to parse, nothing refused: a post without type and body reaches its route.
  const empty = await send({ path: "/api/auth/logout", headers: { "Content-Length": "0" } });
  assert.equal(empty.status, 400);
  assert.equal(empty.body.code, "invalid_json");
});

test("a request written into a refused body is never run", async () => {
  const email = `smuggled-${randomUUID()}@example.test`;
  const inner = JSON.stringify({ email, password: "long enough", password_confirmation: "long enough" });
  const own = `127.0.0.1:${server.port}`;
  const smuggled =
    `POST /api/auth/register HTTP/1.1\r\nHost: ${own}\r\nContent-Type: application/json\r\n` +
    `Content-Length: ${Buffer.byteLength(inner)}\r\n\r\n${inner}`;
  for (const [host, type, status] of [
    [own, "text/plain", 415],
    [`rebound.example:${server.port}`, "application/json", 421],
  ]) {
    const socket = net.connect(server.port, "127.0.0.1");
    await once(socket, "connect");
    let answers = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => (answers += chunk));
    socket.write(
      `POST /api/auth/login HTTP/1.1\r\nHost: ${host}\r\nContent-Type: ${type}\r\n` +
        `Content-Length: ${Buffer.byteLength(smuggled)}\r\n\r\n${smuggled}`,
    );
    await once(socket, "data");
    // Whatever the server read as a further request would be answered at once.
    await sleep(300);
    socket.destroy();
    const statuses = [...answers.matchAll(/^HTTP\/1\.1 (\d+)/gm)].map((match) => Number(match[1]));
    assert.deepEqual(statuses, [status], answers);
  }
  const register = await request(server.baseUrl, "/api/auth/register", {
    method: "POST",
    body: { email, password: "long enough", password_confirmation: "long enough" },
  });
  assert.equal(register.status, 201, "the smuggled registration did not happen");
});

test("wrong passwords from one address do not keep the owner out from another", async () => {
  const owner = await registerUser(server.baseUrl);
  for (let attempt = 0; attempt < 5; attempt++) {
    assert.equal((await login("127.0.0.2", owner.email, `guess ${attempt}`)).status, 401);
  }
  const guesser = await login("127.0.0.2", owner.email, owner.password);
  assert.equal(guesser.status, 429);
  assert.equal(guesser.body.code, "rate_limited");
  assert.ok(Number(guesser.headers["retry-after"]) >= 1, guesser.headers["retry-after"]);

  const elsewhere = await login("127.0.0.3", owner.email.toUpperCase(), owner.password);
  assert.equal(elsewhere.status, 200);

  // The guesser's wait runs out and grows with the next failure.
  await sleep(Number(guesser.headers["retry-after"]) * 1000 + 100);
  assert.equal((await login("127.0.0.2", owner.email, "guess 5")).status, 401);
  const longer = await login("127.0.0.2", owner.email, owner.password);
  assert.equal(longer.status, 429);
  assert.ok(Number(longer.headers["retry-after"]) > Number(guesser.headers["retry-after"]));
});

test("a success clears its own failures; spraying many e-mails from one address is slowed", async () => {
  const user = await registerUser(server.baseUrl);
  // Without the clearing, the second round would be slowed from its second failure.
  for (let round = 0; round < 2; round++) {
    for (let attempt = 0; attempt < 4; attempt++) {
      assert.equal((await login("127.0.0.6", user.email, "wrong password")).status, 401);
    }
    assert.equal((await login("127.0.0.6", user.email, user.password)).status, 200, `round ${round}`);
  }

  const sprayed = [];
  for (let attempt = 0; attempt < 40; attempt++) {
    const answer = await login("127.0.0.4", `sprayed-${attempt}-${randomUUID()}@example.test`, "Winter2026!");
    sprayed.push(answer);
    if (answer.status === 429) break;
  }
  const last = sprayed.at(-1);
  assert.equal(last.status, 429, "spraying was never slowed");
  assert.ok(sprayed.length > 10, "a few failures across e-mails are free");
  assert.ok(Number(last.headers["retry-after"]) >= 1);
  // Another address is not slowed by it.
  assert.equal((await login("127.0.0.7", `sprayed-${randomUUID()}@example.test`, "Winter2026!")).status, 401);
});

test("behind a trusted proxy sign-ins are throttled by the client it names; anyone else's X-Forwarded-For is ignored", async () => {
  const proxy = "127.0.0.20";
  const behind = await startBackend({ args: ["--trusted-proxy", proxy] });
  try {
    const attempt = (from, forwarded) =>
      send({
        from,
        port: behind.port,
        path: "/api/auth/login",
        headers: { "Content-Type": "application/json", "X-Forwarded-For": forwarded },
        body: JSON.stringify({ email: `sprayed-${randomUUID()}@example.test`, password: "Winter2026!" }),
      });
    const sprayUntilSlowed = async (from, forwarded) => {
      for (let count = 1; count <= 40; count++) {
        if ((await attempt(from, forwarded(count))).status === 429) return count;
      }
      return null;
    };
    // One client behind the proxy is slowed; another client behind the same proxy is not.
    assert.ok(await sprayUntilSlowed(proxy, () => "203.0.113.5"), "the named client was never slowed");
    assert.equal((await attempt(proxy, "203.0.113.6")).status, 401);
    // A proxy appends: the client is the rightmost entry no trusted proxy added.
    assert.equal((await attempt(proxy, `203.0.113.5, ${proxy}`)).status, 429);
    // A client that is no trusted proxy cannot pick a fresh address for every guess.
    assert.ok(await sprayUntilSlowed("127.0.0.21", (count) => `198.51.100.${count}`), "a forged header escaped the throttle");
  } finally {
    await behind.stop();
  }
});

test("guesses at one account from many addresses slow it only briefly", async () => {
  const owner = await registerUser(server.baseUrl);
  let refused;
  for (let host = 1; host <= 30 && !refused; host++) {
    const answer = await login(`127.0.1.${host}`, owner.email, "wrong password");
    if (answer.status === 429) refused = answer;
    else assert.equal(answer.status, 401);
  }
  assert.ok(refused, "guesses from many addresses were never slowed");
  const wait = Number(refused.headers["retry-after"]);
  assert.ok(wait >= 1 && wait <= 30, `Retry-After ${wait}`);
  await sleep(wait * 1000 + 100);
  assert.equal((await login("127.0.1.200", owner.email, owner.password)).status, 200);
});

test("an e-mail longer than any address is refused before it is kept anywhere", async () => {
  const huge = `${"a".repeat(1_000_000)}@example.test`;
  const routes = [
    ["/api/auth/login", { email: huge, password: "whatever1" }],
    ["/api/auth/register", { email: huge, password: "long enough", password_confirmation: "long enough" }],
    ["/api/auth/forgot_password", { email: huge }],
    ["/api/auth/login", { email: ` ${"b".repeat(242)}@example.test `, password: "x" }],
  ];
  for (const [path, body] of routes) {
    const answer = await request(server.baseUrl, path, { method: "POST", body });
    assert.equal(answer.status, 400, `${path} ${body.email.length}`);
    assert.equal(answer.body.code, "invalid_request");
  }
  // 254 bytes once trimmed is still an address.
  const longest = ` ${"c".repeat(241)}@example.test `;
  assert.equal((await login("127.0.0.8", longest, "whatever1")).status, 401);

  // One kept-alive connection, so that one worker thread serves them all and
  // the figure is not every thread's allocator filling once.
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const attempt = (index) =>
    new Promise((resolve, reject) => {
      const email = `${"x".repeat(1_000_000 - 40)}${index}@example.test`;
      const outgoing = http.request(
        { host: "127.0.0.1", port: server.port, path: "/api/auth/login", method: "POST", agent },
        (response) => {
          response.resume();
          response.on("end", () => resolve(response.statusCode));
        },
      );
      outgoing.setHeader("Content-Type", "application/json");
      outgoing.on("error", reject);
      outgoing.end(JSON.stringify({ email, password: "whatever1" }));
    });
  try {
    for (let index = 0; index < 5; index++) assert.equal(await attempt(index), 400);
    const before = vmRssKiB(server.process.pid);
    for (let index = 5; index < 65; index++) assert.equal(await attempt(index), 400);
    const grown = vmRssKiB(server.process.pid) - before;
    // Each attempt used to be kept, a megabyte or more; now none is.
    assert.ok(grown < 24 * 1024, `VmRSS grew by ${grown} KiB over 60 attempts`);
  } finally {
    agent.destroy();
  }
});

test("only the server's own host names are answered", async () => {
  const port = server.port;
  const cases = [
    [`127.0.0.1:${port}`, 200],
    [`localhost:${port}`, 200],
    [`LocalHost:${port}`, 200],
    [`[::1]:${port}`, 200],
    [`attacker.example:${port}`, 421],
    [`127.0.0.1.attacker.example:${port}`, 421],
    ["localhost", 421],
    [`localhost:${port + 1}`, 421],
  ];
  for (const [host, status] of cases) {
    const answer = await send({ method: "GET", path: "/api/health", headers: { Host: host } });
    assert.equal(answer.status, status, host);
    if (status === 421) assert.equal(answer.body.code, "unknown_host", host);
  }
  const posted = await send({
    path: "/api/auth/login",
    headers: { Host: `attacker.example:${port}`, "Content-Type": "application/json" },
    body: JSON.stringify({ email: "a@b.io", password: "x" }),
  });
  assert.equal(posted.status, 421);

  const proxied = await startBackend({ args: ["--public-origin", "https://Tallyfern.Example/"] });
  try {
    for (const [host, status] of [
      ["tallyfern.example", 200],
      [`127.0.0.1:${proxied.port}`, 200],
      ["other.example", 421],
    ]) {
      const answer = await send({ method: "GET", path: "/api/health", headers: { Host: host }, port: proxied.port });
      assert.equal(answer.status, status, host);
    }
  } finally {
    await proxied.stop();
  }
});

test("the data directory and every file in it are the owner's alone, whatever was there", async () => {
  const dir = mkdtempSync(join(tmpdir(), "tallyfern-modes-"));
  const modes = () =>
    Object.fromEntries([[".", statSync(dir).mode & 0o777], ...readdirSync(dir).map((name) => [name, statSync(join(dir, name)).mode & 0o777])]);
  try {
    chmodSync(dir, 0o755);
    const backend = await startBackend({ dataDir: dir });
    try {
      await registerUser(backend.baseUrl);
      const first = modes();
      const expected = BACKEND_DATABASE === "sqlite" ? ["backend.db", "backend.db-wal", "jwt.key"] : ["jwt.key"];
      assert.ok(expected.every((name) => name in first), JSON.stringify(first));
      for (const [name, mode] of Object.entries(first)) assert.equal(mode, name === "." ? 0o700 : 0o600, name);

      // A second server on the same data directory is refused.
      const second = await startBackend({ dataDir: dir }).then(
        (started) => started.stop().then(() => "started"),
        (error) => error.message,
      );
      assert.match(second, /another tallyfern-backend is using/);

      // Modes an older server or a careless copy left are tightened at start.
      await backend.stop();
      chmodSync(dir, 0o755);
      for (const name of readdirSync(dir)) chmodSync(join(dir, name), 0o644);
      await backend.restart();
      for (const [name, mode] of Object.entries(modes())) assert.equal(mode, name === "." ? 0o700 : 0o600, name);
    } finally {
      await backend.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("paid calls cut off by a kill are refunded and logged interrupted at the next start", async () => {
  const backend = await startBackend();
  try {
    const user = await registerUser(backend.baseUrl);
    const externalId = await backend.connectBank(user);
    const startBalance = (await invoke(backend.baseUrl, user.token, "get_balance")).body.balance_dollars;
    await backend.control("bank_delay", { milliseconds: 30_000 });
    const calls = [1, 2, 3].map(() =>
      invoke(backend.baseUrl, user.token, "get_accounts", { external_id: externalId }).catch((error) => error),
    );
    const pending = async () =>
      (await request(backend.baseUrl, "/api/usage/log?status=pending", { token: user.token })).body.total;
    for (let tries = 0; (await pending()) < 3; tries++) {
      assert.ok(tries < 100, "the calls never started");
      await sleep(50);
    }
    assert.ok((await invoke(backend.baseUrl, user.token, "get_balance")).body.balance_dollars < startBalance);

    const exited = once(backend.process, "exit");
    backend.process.kill("SIGKILL");
    await exited;
    await Promise.all(calls);
    await backend.restart();

    const log = await request(backend.baseUrl, "/api/usage/log?capability=get_accounts", { token: user.token });
    const cutOff = log.body.records.filter((record) => record.status !== "success");
    assert.equal(cutOff.length, 3);
    for (const record of cutOff) {
      assert.equal(record.status, "interrupted");
      assert.equal(record.total_charged_cents, 0);
    }
    assert.equal(await pending(), 0);
    assert.equal((await invoke(backend.baseUrl, user.token, "get_balance")).body.balance_dollars, startBalance);
    // A second start finds nothing left to settle and refunds nothing twice.
    await backend.restart();
    assert.equal((await invoke(backend.baseUrl, user.token, "get_balance")).body.balance_dollars, startBalance);
  } finally {
    await backend.stop();
  }
});
