// Hostile clients of tallyfern-backend. Each attack runs in a child process
// of its own (attack_runner.js) at a lower CPU priority, while a normal client
// (normal_client_worker.js, on a thread of its own) asks for /api/health in a
// loop: its answer rate alone and under the attack, and the server's peak
// resident memory. The attacker shares the machine's cores with the server
// and the normal client; at a lower priority, what the server does with the
// attack is measured rather than the attacker's own work of making it.
// Used by tests/backend/hostile_clients.test.js and bench/backend_hostile.mjs.
import { spawn } from "node:child_process";
import http from "node:http";
import net from "node:net";
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { Worker } from "node:worker_threads";

export const MIB = 1 << 20;
const HUGE_BODY = 256 * MIB;

export function rssMiB(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
  } catch {
    return 0;
  }
}

/** The normal client for `seconds`: { answers, failures, perSecond, slowestMs, peakRss }. */
export function measureNormalClient(server, seconds) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./normal_client_worker.js", import.meta.url), {
      workerData: { baseUrl: server.baseUrl, seconds, pid: server.process.pid },
    });
    worker.once("message", resolve);
    worker.once("error", reject);
    worker.once("exit", (code) => {
      if (code !== 0) reject(new Error(`the normal client ended with ${code}`));
    });
  });
}

/** Waits until the server answers a health check within `quickMs`, for at most `limitMs`. */
export async function settle(server, { quickMs = 50, limitMs = 60_000 } = {}) {
  const until = performance.now() + limitMs;
  while (performance.now() < until) {
    const start = performance.now();
    try {
      const answer = await fetch(`${server.baseUrl}/api/health`, { signal: AbortSignal.timeout(1000) });
      await answer.arrayBuffer();
      if (answer.status === 200 && performance.now() - start < quickMs) return true;
    } catch {
      // not answering yet
    }
    await sleep(100);
  }
  return false;
}

const statusOf = (text) => Number(/^HTTP\/1\.[01] (\d{3})/.exec(text)?.[1] ?? 0);
const tally = (statuses) => statuses.reduce((counts, s) => ({ ...counts, [s]: (counts[s] ?? 0) + 1 }), {});

// The sockets of one attack, and its stop: every socket is destroyed and
// every wait ends.
function crew() {
  let release;
  const halted = new Promise((resolve) => (release = resolve));
  const sockets = new Set();
  const team = {
    stopping: false,
    halted,
    // A raw connection that keeps (the start of) what the server sends.
    connect(port) {
      const socket = net.connect({ port, host: "127.0.0.1" });
      socket.setNoDelay(true);
      const link = { socket, received: "" };
      sockets.add(socket);
      link.connected = new Promise((resolve) => {
        socket.once("connect", () => resolve(true));
        socket.once("close", () => resolve(false));
      });
      link.closed = new Promise((resolve) => socket.once("close", resolve));
      socket.on("close", () => sockets.delete(socket));
      socket.on("data", (data) => {
        if (link.received.length < 64 * 1024) link.received += data.toString("latin1");
      });
      socket.on("error", () => {});
      return link;
    },
    // Writes with back-pressure; false once the connection or the attack
    // ended. With `answered`, also stops waiting when the server answers.
    async send(socket, bytes, answered = false) {
      if (team.stopping || socket.destroyed || !socket.writable) return false;
      if (socket.write(bytes)) return true;
      const events = answered ? ["drain", "close", "data"] : ["drain", "close"];
      let wake;
      const woken = new Promise((resolve) => (wake = resolve));
      for (const event of events) socket.on(event, wake);
      await Promise.race([woken, halted]);
      for (const event of events) socket.off(event, wake);
      return !team.stopping && !socket.destroyed;
    },
    stop() {
      team.stopping = true;
      release();
      for (const socket of sockets) socket.destroy();
    },
  };
  return team;
}

// A POST's head, as a client of the app sends it, ended by its empty line.
function head(port, path, fields = []) {
  return [`POST ${path} HTTP/1.1`, `Host: 127.0.0.1:${port}`, "Content-Type: application/json", ...fields, ""]
    .map((line) => `${line}\r\n`)
    .join("");
}

// One huge body, sent as fast as the server takes it, until the server
// closes the connection or the body is all sent; then `ending`, half-close,
// and a short wait for the answer.
async function flood(team, port, start, piece, pieceBytes, ending) {
  const link = team.connect(port);
  if (!(await link.connected)) return { status: 0, sentMiB: 0 };
  let sent = 0;
  // As clients do (RFC 9112 9.5), sending stops once an answer has come.
  if (await team.send(link.socket, start)) {
    while (sent < HUGE_BODY && !link.received && (await team.send(link.socket, piece, true))) sent += pieceBytes;
  }
  // Answered: on to the next body at once. Otherwise the body is all sent.
  if (!team.stopping && !link.socket.destroyed && !link.received) {
    if (ending) link.socket.write(ending);
    link.socket.end();
    await Promise.race([link.closed, sleep(2000), team.halted]);
  }
  link.socket.destroy();
  return { status: statusOf(link.received), sentMiB: sent / MIB, answer: link.received.slice(0, 2048) };
}

// Runs `once` again and again until the attack stops.
function repeat(team, once) {
  const results = [];
  const done = (async () => {
    while (!team.stopping) results.push(await once());
  })();
  return { results, done };
}

/** A 256 MiB body in 64 KiB chunks, again and again, on `streams` connections at once. */
function chunkedBodies(server, streams = 1) {
  const team = crew();
  const chunk = 64 * 1024;
  const piece = Buffer.concat([Buffer.from(`${chunk.toString(16)}\r\n`), Buffer.alloc(chunk, "a"), Buffer.from("\r\n")]);
  const start = head(server.port, "/api/auth/forgot_password", ["Transfer-Encoding: chunked"]);
  const runs = Array.from({ length: streams }, () =>
    repeat(team, () => flood(team, server.port, start, piece, chunk, "0\r\n\r\n")),
  );
  return {
    ready: Promise.resolve(),
    async stop() {
      team.stop();
      await Promise.all(runs.map((run) => run.done));
      const bodies = runs.flatMap((run) => run.results).filter((result) => result.status !== 0 || result.sentMiB > 0);
      return {
        bodies: bodies.length,
        statuses: tally(bodies.map((result) => result.status)),
        mostSentMiB: Math.max(0, ...bodies.map((result) => result.sentMiB)),
        firstAnswer: bodies[0]?.answer ?? "",
      };
    },
  };
}

/** A 256 MiB body with neither length nor chunking, ended by half-closing, again and again. */
function unframedBodies(server) {
  const team = crew();
  const piece = Buffer.alloc(64 * 1024, "a");
  const start = `${head(server.port, "/api/auth/forgot_password")}{"email": "`;
  const run = repeat(team, () => flood(team, server.port, start, piece, piece.length, null));
  return {
    ready: Promise.resolve(),
    async stop() {
      team.stop();
      await run.done;
      const bodies = run.results.filter((result) => result.status !== 0 || result.sentMiB > 0);
      return {
        bodies: bodies.length,
        statuses: tally(bodies.map((result) => result.status)),
        mostSentMiB: Math.max(0, ...bodies.map((result) => result.sentMiB)),
      };
    },
  };
}

// `count` connections, each run by `hold` until it closes, then opened again.
function holders(server, count, hold) {
  const team = crew();
  const statuses = [];
  let opened = 0;
  let markReady;
  const ready = new Promise((resolve) => (markReady = resolve));
  const one = async (index) => {
    while (!team.stopping) {
      const link = team.connect(server.port);
      if (!(await link.connected)) {
        await Promise.race([sleep(100), team.halted]);
        continue;
      }
      if (++opened === count) markReady();
      await hold(team, link, index);
      await Promise.race([link.closed, team.halted]);
      link.socket.destroy();
      const status = statusOf(link.received);
      if (status) statuses.push(status);
    }
  };
  const done = Promise.all(Array.from({ length: count }, (_, index) => one(index)));
  return {
    ready,
    async stop() {
      team.stop();
      await done;
      return { connections: opened, statuses: tally(statuses) };
    },
  };
}

/** 32 connections, each sending one more header line every 3 s and never ending its request. */
function slowHeaders(server) {
  return holders(server, 32, async (team, link, index) => {
    const socket = link.socket;
    if (!(await team.send(socket, `POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n`))) return;
    for (let line = 0; !team.stopping && !socket.destroyed; line += 1) {
      await Promise.race([sleep(3000), link.closed, team.halted]);
      if (!(await team.send(socket, `X-Line-${index}-${line}: ${"x".repeat(20)}\r\n`))) return;
    }
  });
}

/** 32 kept-alive connections, each asking for one answer every 1.5 s. */
function keptAlive(server) {
  return holders(server, 32, async (team, link, index) => {
    const socket = link.socket;
    await Promise.race([sleep((index * 1500) / 32), team.halted]);
    const request = `GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`;
    while (await team.send(socket, request)) {
      await Promise.race([sleep(1500), link.closed, team.halted]);
    }
  });
}

/** 600 connections that send nothing. */
function silentConnections(server) {
  return holders(server, 600, async (team, link) => {
    await Promise.race([link.closed, team.halted]);
  });
}

/**
 * 64 clients signing in to unknown e-mails, each again as soon as it is
 * answered, or after the Retry-After of a refusal: on loopback every client
 * shares one address, so refusals retried at once would measure a flood of
 * requests no server can tell from its normal clients, not what the hashing
 * costs everyone else.
 */
function unknownLogins(server) {
  let stopping = false;
  const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
  const statuses = [];
  let busyAnswer = null;
  const login = () =>
    new Promise((resolve) => {
      const body = JSON.stringify({ email: `nobody-${randomUUID()}@example.test`, password: "not the password" });
      const request = http.request(
        `${server.baseUrl}/api/auth/login`,
        {
          method: "POST",
          agent,
          headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) },
        },
        (response) => {
          let text = "";
          response.setEncoding("utf8");
          response.on("data", (data) => (text += data));
          response.on("end", () => {
            statuses.push(response.statusCode);
            if (response.statusCode === 503 && !busyAnswer) {
              busyAnswer = { retryAfter: response.headers["retry-after"], type: response.headers["content-type"], body: text };
            }
            const retryAfter = Number(response.headers["retry-after"]);
            if (retryAfter > 0) setTimeout(resolve, retryAfter * 1000);
            else resolve();
          });
          response.on("error", resolve);
        },
      );
      request.on("error", () => resolve());
      request.end(body);
    });
  const done = Promise.all(
    Array.from({ length: 64 }, async () => {
      while (!stopping) await login();
    }),
  );
  return {
    ready: Promise.resolve(),
    async stop() {
      stopping = true;
      agent.destroy();
      await done;
      return { logins: statuses.length, statuses: tally(statuses), busyAnswer };
    },
  };
}

export const ATTACKS = [
  { key: "chunked", name: "chunked 256 MiB body", start: (server) => chunkedBodies(server) },
  { key: "chunked4", name: "chunked 256 MiB bodies, 4 at once", start: (server) => chunkedBodies(server, 4) },
  { key: "unframed", name: "256 MiB body without length, until half-close", start: unframedBodies },
  { key: "slowloris", name: "32 connections sending a header line every 3 s", start: slowHeaders },
  { key: "keepalive", name: "32 kept-alive connections, a request every 1.5 s", start: keptAlive },
  { key: "silent", name: "600 silent connections", start: silentConnections },
  { key: "logins", name: "64 concurrent sign-ins to unknown e-mails", start: unknownLogins },
];

// How much lower the attacker's priority is than the server's and the normal client's.
const ATTACKER_NICENESS = 10;

/**
 * Starts `attack` against the server at `port` in a child process: its
 * `ready` resolves once the attack is under way, `stop()` answers its summary.
 */
export function startAttack(port, attack) {
  const runner = new URL("./attack_runner.js", import.meta.url).pathname;
  const child = spawn("nice", ["-n", String(ATTACKER_NICENESS), process.execPath, runner, attack.key, String(port)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const said = [];
  let heard = () => {};
  let ended = false;
  lines.on("line", (line) => {
    said.push(line);
    heard();
  });
  lines.on("close", () => {
    ended = true;
    heard();
  });
  // The attacker's next line of output.
  const next = async () => {
    while (said.length === 0) {
      if (ended) throw new Error(`the ${attack.key} attacker ended early (${child.exitCode ?? child.signalCode})`);
      await new Promise((resolve) => (heard = resolve));
    }
    return said.shift();
  };
  const ready = next().then((line) => {
    if (line !== "ready") throw new Error(`the ${attack.key} attacker said ${line}`);
  });
  ready.catch(() => {});
  return {
    ready,
    async stop() {
      child.stdin.end("stop\n");
      try {
        await ready;
        return JSON.parse(await next());
      } finally {
        child.kill("SIGKILL");
      }
    },
  };
}

/**
 * The normal client alone for `unloadedSeconds`, then under the attack for
 * `loadedSeconds` once it is under way, then alone again once the server has
 * settled: both rates, their ratio (to the mean of the two unloaded rates, so
 * that the load of a shared machine drifting during the run counts less),
 * the server's peak resident memory during the attack, and the attack's
 * summary.
 */
export async function runAttack(server, attack, { unloadedSeconds = 2, loadedSeconds = 3, readyMs = 10_000 } = {}) {
  await settle(server);
  const before = await measureNormalClient(server, unloadedSeconds);
  const pid = server.process.pid;
  let peakRss = rssMiB(pid);
  const sampler = setInterval(() => (peakRss = Math.max(peakRss, rssMiB(pid))), 10);
  const handle = startAttack(server.port, attack);
  let loaded;
  let summary;
  try {
    await Promise.race([handle.ready, sleep(readyMs)]);
    loaded = await measureNormalClient(server, loadedSeconds);
  } finally {
    summary = await handle.stop();
    clearInterval(sampler);
  }
  peakRss = Math.max(peakRss, loaded.peakRss, rssMiB(pid));
  const settled = await settle(server);
  const afterwards = await measureNormalClient(server, unloadedSeconds);
  const unloadedPerSecond = (before.perSecond + afterwards.perSecond) / 2;
  return {
    name: attack.name,
    unloaded: { before, afterwards, perSecond: unloadedPerSecond },
    loaded,
    ratio: unloadedPerSecond > 0 ? loaded.perSecond / unloadedPerSecond : 0,
    peakRss,
    settled,
    summary,
  };
}
