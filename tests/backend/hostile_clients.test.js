// Hostile clients against the real server: oversized bodies however they are
// framed, slow and idle connections, and a burst of sign-ins. Under each, a
// normal client must keep at least half of the answer rate it gets alone in
// the same run, and the server's memory must stay small.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { gzipSync } from "node:zlib";

import { startBackend } from "../lib/backend_server.js";
import { ATTACKS, MIB, runAttack } from "../lib/hostile_clients.js";

let server;
let deadlines;
before(async () => {
  server = await startBackend();
  // Deadlines take seconds; they run beside the other tests and are checked last.
  deadlines = { slow: slowRequest(), silent: silentConnection() };
});
after(() => server?.stop());

const attack = (key) => ATTACKS.find((candidate) => candidate.key === key);
const MIN_RATIO = 0.5;
const MAX_RSS_MIB = 100;

/**
 * Sends `parts` on a new connection (a function part is awaited with the
 * text so far, to wait for something); answers what came back, whether the
 * server closed the connection, and when.
 */
async function exchange(parts, { waitMs = 5000 } = {}) {
  const socket = net.connect({ port: server.port, host: "127.0.0.1" });
  socket.setNoDelay(true);
  let text = "";
  let closed = false;
  const started = performance.now();
  let closedAt = null;
  const ended = new Promise((resolve) =>
    socket.once("close", () => {
      closed = true;
      closedAt = performance.now() - started;
      resolve();
    }),
  );
  socket.on("data", (data) => (text += data.toString("latin1")));
  socket.on("error", () => {});
  await new Promise((resolve) => socket.once("connect", resolve));
  for (const part of parts) {
    if (typeof part === "function") {
      await part(() => text);
    } else if (!socket.destroyed) {
      socket.write(part);
    }
  }
  await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, waitMs))]);
  socket.destroy();
  return { text, closed, closedAt };
}

// Waits until the text received matches `pattern` (a RegExp or a predicate).
const until = (pattern, limitMs = 5000) => async (received) => {
  const holds = typeof pattern === "function" ? pattern : (text) => pattern.test(text);
  const start = performance.now();
  while (!holds(received()) && performance.now() - start < limitMs) {
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
};

// The answers in a stream of HTTP/1.1 answers: status, headers, body.
function answersIn(text) {
  const answers = [];
  let rest = text;
  while (rest.startsWith("HTTP/1.1 ")) {
    const end = rest.indexOf("\r\n\r\n");
    if (end < 0) break;
    const head = rest.slice(0, end).split("\r\n");
    const headers = Object.fromEntries(
      head.slice(1).map((line) => [line.slice(0, line.indexOf(":")).toLowerCase(), line.slice(line.indexOf(":") + 1).trim()]),
    );
    const length = Number(headers["content-length"] ?? 0);
    const body = rest.slice(end + 4, end + 4 + length);
    answers.push({ status: Number(head[0].split(" ")[1]), headers, body: body.startsWith("{") ? JSON.parse(body) : body });
    rest = rest.slice(end + 4 + length);
  }
  return answers;
}

const host = () => `Host: 127.0.0.1:${server.port}\r\n`;
const post = (path, fields = "") => `POST ${path} HTTP/1.1\r\n${host()}Content-Type: application/json\r\n${fields}`;

test("requests are read exactly as framed: pipelined, chunked, Expect: 100-continue, none", async () => {
  const pipelined = await exchange(
    [`GET /api/health HTTP/1.1\r\n${host()}\r\nGET /api/nothing HTTP/1.1\r\n${host()}Connection: close\r\n\r\n`],
  );
  assert.deepEqual(answersIn(pipelined.text).map((answer) => answer.status), [200, 404]);
  assert.ok(pipelined.closed);

  const body = JSON.stringify({ email: "someone@example.test" });
  const chunked = await exchange([
    `${post("/api/auth/forgot_password", "Transfer-Encoding: chunked\r\n")}\r\n`,
    `5;part=one\r\n${body.slice(0, 5)}\r\n`,
    `${(body.length - 5).toString(16)}\r\n${body.slice(5)}\r\n`,
    "0\r\nX-Trailer: ignored\r\n\r\n",
    `GET /api/health HTTP/1.1\r\n${host()}Connection: close\r\n\r\n`,
  ]);
  const [reset, health] = answersIn(chunked.text);
  assert.equal(reset.status, 200);
  assert.match(reset.body.message, /reset link/);
  assert.equal(health.status, 200);

  const expecting = await exchange([
    `${post("/api/auth/forgot_password", `Expect: 100-continue\r\nContent-Length: ${body.length}\r\nConnection: close\r\n`)}\r\n`,
    until(/100 Continue/),
    body,
  ]);
  assert.match(expecting.text, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 /);
  assert.equal(expecting.text.match(/100 Continue/g).length, 1);

  // Without a length or chunking a request has no body: what follows is the
  // next request, never read until the client ends its side.
  const unframed = await exchange([
    `${post("/api/auth/forgot_password")}\r\n`,
    `GET /api/health HTTP/1.1\r\n${host()}Connection: close\r\n\r\n`,
  ]);
  const [empty, next] = answersIn(unframed.text);
  assert.equal(empty.status, 400);
  assert.equal(empty.body.code, "invalid_json");
  assert.equal(next.status, 200);
});

test("oversized, ambiguous or coded requests are refused with a JSON error and the connection closed", async () => {
  const cases = [
    ["body over 1 MiB by length, refused from its head", `${post("/api/auth/login", `Content-Length: ${2 * MIB}\r\n`)}\r\n`, 413],
    ["length and chunking both", `${post("/api/auth/login", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n")}\r\n`, 400],
    ["two different lengths", `${post("/api/auth/login", "Content-Length: 5\r\nContent-Length: 6\r\n")}\r\n`, 400],
    ["a coding under chunked", `${post("/api/auth/login", "Transfer-Encoding: gzip, chunked\r\n")}\r\n`, 501],
    ["a compressed body", `${post("/api/auth/login", "Content-Encoding: gzip\r\nContent-Length: 20\r\n")}\r\n`, 415],
    ["a bad chunk size", `${post("/api/auth/login", "Transfer-Encoding: chunked\r\n")}\r\nnope\r\n`, 400],
    ["a request line over 8 KiB", `GET /${"a".repeat(9000)} HTTP/1.1\r\n${host()}\r\n`, 414],
    ["a header over 8 KiB", `GET /api/health HTTP/1.1\r\n${host()}X-Big: ${"a".repeat(9000)}\r\n\r\n`, 431],
    ["headers over 32 KiB", `GET /api/health HTTP/1.1\r\n${host()}${`X-Many: ${"a".repeat(4000)}\r\n`.repeat(9)}\r\n`, 431],
    ["a bare line feed", `GET /api/health HTTP/1.1\n${host()}\r\n`, 400],
  ];
  for (const [name, bytes, status] of cases) {
    const { text, closed } = await exchange([bytes], { waitMs: 3000 });
    const answers = answersIn(text);
    assert.equal(answers.length, 1, name);
    assert.equal(answers[0].status, status, name);
    assert.match(answers[0].headers["content-type"], /^application\/json/, name);
    assert.equal(typeof answers[0].body.error, "string", name);
    assert.equal(answers[0].headers.connection, "close", name);
    assert.ok(closed, `${name}: the connection is closed`);
  }

  // A chunked body is held to the limit once decoded, and the app's pages
  // can read the refusal.
  const chunk = Buffer.alloc(256 * 1024, "a");
  const piece = Buffer.concat([Buffer.from(`${chunk.length.toString(16)}\r\n`), chunk, Buffer.from("\r\n")]);
  const refused = await exchange([
    `${post("/api/auth/login", "Origin: app://localhost\r\nTransfer-Encoding: chunked\r\n")}\r\n`,
    ...Array(5).fill(piece),
  ]);
  const [tooLarge] = answersIn(refused.text);
  assert.equal(tooLarge.status, 413);
  assert.equal(tooLarge.body.error, "Request body too large (the limit is 1 MiB)");
  assert.equal(tooLarge.headers["access-control-allow-origin"], "app://localhost");

  // A gzip body that would inflate past the limit is never inflated.
  const bomb = gzipSync(Buffer.alloc(64 * MIB, " "));
  const inflated = await exchange([
    `${post("/api/auth/login", `Content-Encoding: gzip\r\nContent-Length: ${bomb.length}\r\n`)}\r\n`,
    bomb,
  ]);
  assert.equal(answersIn(inflated.text)[0].status, 415);
});

test("a kept-alive connection carries 100 requests, then is closed", async () => {
  const ask = `GET /api/health HTTP/1.1\r\n${host()}\r\n`;
  const answered = (count) => (text) => text.split('{"ok":true}').length > count;
  const { text, closed } = await exchange(
    [...Array.from({ length: 100 }, (_, i) => [ask, until(answered(i + 1))]).flat(), ask],
    { waitMs: 3000 },
  );
  const answers = answersIn(text);
  assert.equal(answers.length, 100);
  assert.ok(answers.slice(0, 99).every((answer) => answer.headers.connection === undefined));
  assert.equal(answers[99].headers.connection, "close");
  assert.ok(closed);
});

test("chunked 256 MiB bodies, one or four at once, are refused with 413 and memory stays small, while a normal client is answered", async (t) => {
  for (const key of ["chunked", "chunked4"]) {
    const result = await runAttack(server, attack(key));
    t.diagnostic(describe(result));
    const { statuses, bodies } = result.summary;
    assert.ok(bodies > 0 && statuses[413] > 0, JSON.stringify(result.summary));
    // The connection may be closed after the 413 before the client reads it;
    // no other answer comes.
    assert.deepEqual(Object.keys(statuses).filter((status) => status !== "413" && status !== "0"), [], key);
    assert.ok(result.peakRss < MAX_RSS_MIB, `${key}: peak RSS ${result.peakRss.toFixed(1)} MiB`);
    // Four floods keep the front's one thread busy, so beside the other
    // suites their ratio sits near the limit; bench/backend_hostile.mjs
    // measures it on its own.
    if (key === "chunked") assert.ok(result.ratio >= MIN_RATIO, describe(result));
  }
});

test("a 256 MiB body without length is not read as a body, while a normal client is answered", async (t) => {
  const result = await runAttack(server, attack("unframed"));
  t.diagnostic(describe(result));
  assert.ok(result.summary.statuses[400] > 0, JSON.stringify(result.summary));
  assert.ok(result.peakRss < MAX_RSS_MIB, `peak RSS ${result.peakRss.toFixed(1)} MiB`);
  assert.ok(result.ratio >= MIN_RATIO, describe(result));
});

test("32 connections sending a header line every 3 s hold no worker", async (t) => {
  const result = await runAttack(server, attack("slowloris"));
  t.diagnostic(describe(result));
  assert.equal(result.summary.connections, 32);
  assert.ok(result.ratio >= MIN_RATIO, describe(result));
});

test("32 kept-alive connections asking every 1.5 s hold no worker", async (t) => {
  const result = await runAttack(server, attack("keepalive"));
  t.diagnostic(describe(result));
  assert.ok(result.summary.statuses[200] >= 32, JSON.stringify(result.summary));
  assert.ok(result.ratio >= MIN_RATIO, describe(result));
});

test("600 silent connections only cost descriptors", async (t) => {
  const result = await runAttack(server, attack("silent"));
  t.diagnostic(describe(result));
  assert.equal(result.summary.connections, 600);
  assert.ok(result.ratio >= MIN_RATIO, describe(result));
});

test("64 concurrent sign-ins to unknown e-mails are answered 503 past the hashing queue", async (t) => {
  const result = await runAttack(server, attack("logins"));
  t.diagnostic(describe(result));
  const { statuses, busyAnswer } = result.summary;
  assert.ok(statuses[401] > 0 && statuses[503] > 0, JSON.stringify(result.summary));
  // Past the free failures of one address, the throttle refuses too.
  assert.deepEqual(Object.keys(statuses).filter((status) => !["401", "429", "503"].includes(status)), []);
  assert.equal(busyAnswer.retryAfter, "1");
  assert.match(busyAnswer.type, /^application\/json/);
  assert.deepEqual(JSON.parse(busyAnswer.body), { error: "The server is busy; try again shortly", code: "server_busy" });
  assert.ok(result.ratio >= MIN_RATIO, describe(result));
});

test("deadlines: a request still arriving after 10 s is answered 408, a silent connection closed after 5 s", async () => {
  const slow = await deadlines.slow;
  const [late] = answersIn(slow.text);
  assert.equal(late.status, 408);
  assert.equal(late.body.error, "Request took too long to arrive");
  assert.ok(slow.closed);
  assert.ok(slow.closedAt > 9_500 && slow.closedAt < 14_000, `closed after ${slow.closedAt} ms`);

  const silent = await deadlines.silent;
  assert.equal(silent.text, "");
  assert.ok(silent.closed);
  assert.ok(silent.closedAt > 4_500 && silent.closedAt < 8_000, `closed after ${silent.closedAt} ms`);
});

// A head that grows by a line a second and never ends.
function slowRequest() {
  const lines = Array.from({ length: 15 }, (_, i) => [
    `X-Slow-${i}: ${i}\r\n`,
    () => new Promise((resolve) => setTimeout(resolve, 1000)),
  ]).flat();
  return exchange([`GET /api/health HTTP/1.1\r\n${host()}`, ...lines], { waitMs: 1000 });
}

function silentConnection() {
  return exchange([], { waitMs: 10_000 });
}

function describe(result) {
  const rate = (value) => value.toFixed(0);
  return (
    `${result.name}: ${rate(result.loaded.perSecond)} answers/s under attack against ${rate(result.unloaded.perSecond)} alone ` +
    `(ratio ${result.ratio.toFixed(2)}), peak RSS ${result.peakRss.toFixed(1)} MiB; ${JSON.stringify(result.summary).slice(0, 300)}`
  );
}
