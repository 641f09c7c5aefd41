// Capability calls per second of tallyfern-backend, from 1 to 8 clients at
// once: sync_transactions pages of 100 changes, get_balance (free, one read:
// the cheapest capability, so it shows the cost of a metered call itself) and
// the health check, with p50 and p99 latency and the server's CPU time per
// call, which a busy machine changes less than calls per second. Each client
// is a worker thread of its own, so that the bench's own JSON and HTTP work
// does not hold the server back. Run after scripts/build:
//   node bench/backend.mjs [seconds per row]
// TALLYFERN_BACKEND=/path/to/tallyfern-backend measures another build; run
// two builds one after the other to compare them. With wrk installed, the
// same calls are then driven by wrk at 8 connections with the server and wrk
// held to two cores, as on a 2-core machine; and, with PostgreSQL installed
// too, on SQLite, one server on PostgreSQL and two such servers behind the
// sample nginx site, each beside SQLite's figure.
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";

import { join } from "node:path";

import {
  BACKEND_BINARY,
  invoke,
  postgresCluster,
  postgresInstalled,
  registerUser,
  request,
  startBackend,
} from "../tests/lib/backend_server.js";
import { startSampleSite } from "../tests/lib/nginx_site.js";
import { hasWrk, pin, pinMatching, wrkLoad } from "./lib/wrk_load.mjs";

// The two cores the wrk rows share between server and load.
const TWO_CORES = "0,1";

const CLIENTS = [1, 2, 4, 8];

// One client: calls in a loop until the deadline (Date.now() ms), then posts
// its latencies in ms. Answers are read in full but parsed only once.
async function client({ url, init, expectedStatus, deadline }) {
  const latencies = [];
  let checked = false;
  while (Date.now() < deadline) {
    const start = performance.now();
    const response = await fetch(url, init);
    const text = await response.text();
    latencies.push(performance.now() - start);
    if (response.status !== expectedStatus) throw new Error(`${url} answered ${response.status}: ${text.slice(0, 200)}`);
    if (!checked) {
      JSON.parse(text);
      checked = true;
    }
  }
  parentPort.postMessage(latencies);
}

if (!isMainThread) {
  await client(workerData);
} else {
  await main();
}

function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))[1]);
  return { rss: kib("VmRSS") / 1024, peak: kib("VmHWM") / 1024 };
}

// The server's CPU time so far (user + system), in milliseconds.
function cpuMillisecondsOf(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  // utime and stime are fields 14 and 15 of the line, in clock ticks of 10 ms.
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

// Runs `clients` worker threads for `seconds` against one request: calls per
// second, p50 and p99 latency, and the server's CPU time per call.
async function measure(pid, clients, seconds, call) {
  // Threads start first; the clock starts once they all could run.
  const startAt = Date.now() + 300;
  const deadline = startAt + seconds * 1000;
  const cpuBefore = { value: 0 };
  const results = Array.from({ length: clients }, () => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { ...call, deadline } });
    return new Promise((resolve, reject) => {
      worker.once("message", resolve);
      worker.once("error", reject);
    });
  });
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, startAt - Date.now())));
  cpuBefore.value = cpuMillisecondsOf(pid);
  const latencies = (await Promise.all(results)).flat();
  const elapsed = (Date.now() - startAt) / 1000;
  latencies.sort((a, b) => a - b);
  const at = (fraction) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * fraction))];
  const cpuPerCall = (cpuMillisecondsOf(pid) - cpuBefore.value) / latencies.length;
  return { perSecond: latencies.length / elapsed, p50: at(0.5), p99: at(0.99), cpuPerCall };
}

function capabilityCall(baseUrl, token, capability, payload) {
  return {
    url: `${baseUrl}/api/capability`,
    init: {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ capability, payload }),
    },
    expectedStatus: 200,
  };
}

// The same two calls driven by wrk (8 connections) against the embedded
// SQLite store, one server on PostgreSQL, and two servers on that database
// behind the sample nginx site, one after the other in one run, with each
// figure's ratio to SQLite's. Not pinned to two cores: PostgreSQL's and
// nginx's processes are started by others.
async function compareStorages(seconds) {
  if (!hasWrk()) return console.log("wrk is not installed (scripts/setup installs it): no storage comparison");
  if (!postgresInstalled()) return console.log("PostgreSQL is not installed (scripts/setup installs it): no storage comparison");
  const started = [];
  let site = null;
  const dirs = [];
  try {
    const setups = [];
    const sqlite = await startBackend({ args: ["--starting-balance-cents", "100000000"] });
    started.push(sqlite);
    setups.push(["SQLite, one server", sqlite.baseUrl, sqlite]);

    const database = (await postgresCluster()).createDatabase();
    // nginx passes the Host clients use without its port: the servers answer for it.
    const args = ["--database", database, "--starting-balance-cents", "100000000", "--public-origin=http://127.0.0.1"];
    const first = await startBackend({ args });
    started.push(first);
    setups.push(["PostgreSQL, one server", first.baseUrl, first]);
    // Access tokens verify on either server only with one signing key.
    const secondDir = mkdtempSync(join(tmpdir(), "tallyfern-backend-"));
    dirs.push(secondDir);
    copyFileSync(join(first.dataDir, "jwt.key"), join(secondDir, "jwt.key"));
    const second = await startBackend({ dataDir: secondDir, args });
    started.push(second);
    site = await startSampleSite([first.port, second.port]);
    setups.push(["PostgreSQL, two behind nginx", `http://127.0.0.1:${site.sitePort}`, first]);
    for (const server of started) pin(server.process.pid, TWO_CORES);
    // The cluster's postmaster (by its directory), its connections and nginx's processes.
    for (const pattern of ["tallyfern-pg-", "postgres: postgres tallyfern_", "nginx: "]) pinMatching(pattern, TWO_CORES);

    console.log(`wrk, 8 connections, by storage; everything on cores ${TWO_CORES}`);
    console.log("setup                          call               calls/s  p50 ms  p99 ms  of SQLite");
    const base = {};
    for (const [label, baseUrl, server] of setups) {
      const user = await registerUser(server.baseUrl);
      const payload = { external_id: await server.connectBank(user) };
      for (const [name, call] of [
        ["sync_transactions", capabilityCall(baseUrl, user.token, "sync_transactions", payload)],
        ["get_balance", capabilityCall(baseUrl, user.token, "get_balance", {})],
      ]) {
        const { method, headers, body } = call.init;
        const result = wrkLoad({ url: call.url, method, headers, body, connections: 8, seconds, cores: TWO_CORES });
        base[name] ??= result.perSecond;
        console.log(
          [
            label.padEnd(30),
            name.padEnd(18),
            result.perSecond.toFixed(0).padStart(7),
            result.p50.toFixed(2).padStart(7),
            result.p99.toFixed(2).padStart(7),
            `${(result.perSecond / base[name]).toFixed(2)}×`.padStart(10),
          ].join(" "),
        );
      }
    }
  } finally {
    await site?.stop();
    await Promise.all(started.map((server) => server.stop()));
    for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const seconds = Number(process.argv[2] ?? 3);
  const server = await startBackend({ args: ["--starting-balance-cents", "100000000"] });
  try {
    const idle = memoryOf(server.process.pid);
    const user = await registerUser(server.baseUrl);
    const payload = { external_id: await server.connectBank(user) };

    // Without a cursor every call answers the feed's first page.
    const first = await invoke(server.baseUrl, user.token, "sync_transactions", payload);
    const changes = first.body.added.length + first.body.modified.length + first.body.removed.length;
    if (first.status !== 200 || changes !== 100) {
      throw new Error(`expected a page of 100, got ${JSON.stringify(first.body).slice(0, 200)}`);
    }
    const rows = [
      ["sync_transactions", capabilityCall(server.baseUrl, user.token, "sync_transactions", payload)],
      ["get_balance", capabilityCall(server.baseUrl, user.token, "get_balance", {})],
      ["health", { url: `${server.baseUrl}/api/health`, init: {}, expectedStatus: 200 }],
    ];
    const health = await request(server.baseUrl, "/api/health");
    if (health.status !== 200) throw new Error(`health answered ${health.status}`);

    const pid = server.process.pid;
    console.log(`tallyfern-backend (${BACKEND_BINARY}), ${availableParallelism()} cores, ${seconds} s a row`);
    console.log("call               clients   calls/s  p50 ms  p99 ms  server CPU ms/call");
    for (const [name, call] of rows) {
      for (const clients of CLIENTS) {
        const result = await measure(pid, clients, seconds, call);
        console.log(
          [
            name.padEnd(18),
            String(clients).padStart(7),
            result.perSecond.toFixed(0).padStart(9),
            result.p50.toFixed(2).padStart(7),
            result.p99.toFixed(2).padStart(7),
            result.cpuPerCall.toFixed(3).padStart(19),
          ].join(" "),
        );
      }
    }
    if (hasWrk()) {
      pin(pid, TWO_CORES);
      console.log(`wrk, 8 connections; server and wrk on cores ${TWO_CORES}`);
      console.log("call               calls/s  p50 ms  p99 ms");
      for (const [name, call] of rows) {
        const { method = "GET", headers = {}, body = null } = call.init;
        const result = wrkLoad({ url: call.url, method, headers, body, connections: 8, seconds, cores: TWO_CORES });
        console.log([name.padEnd(18), result.perSecond.toFixed(0).padStart(7), result.p50.toFixed(2).padStart(7), result.p99.toFixed(2).padStart(7)].join(" "));
      }
    } else {
      console.log("wrk is not installed (scripts/setup installs it): no rows at two cores");
    }
    const after = memoryOf(server.process.pid);
    console.log(
      `memory: ${idle.rss.toFixed(1)} MiB at start, ${after.rss.toFixed(1)} MiB after the runs, ` +
        `${after.peak.toFixed(1)} MiB at most (a registration's Argon2id hash takes 64 MiB while it runs)`,
    );
  } finally {
    await server.stop();
  }
  await compareStorages(seconds);
}
