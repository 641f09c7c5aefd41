// Capability calls per second of tallyfern-backend: sync_transactions pages
// of 100 changes, from 1 to 8 clients at once, beside the health check in the
// same run, and the server's memory. Run after scripts/build:
//   node bench/backend.mjs [seconds per row]
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";

import { startBackend, invoke, registerUser, request } from "../tests/lib/backend_server.js";

const SECONDS = Number(process.argv[2] ?? 3);
const CLIENTS = [1, 2, 4, 8];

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

// Runs `call` from `clients` loops for SECONDS: calls per second, latencies,
// and the server's CPU time per call, which a busy machine does not change.
async function measure(pid, clients, call) {
  const cpuBefore = cpuMillisecondsOf(pid);
  const latencies = [];
  const deadline = performance.now() + SECONDS * 1000;
  const loop = async () => {
    while (performance.now() < deadline) {
      const start = performance.now();
      await call();
      latencies.push(performance.now() - start);
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: clients }, loop));
  const elapsed = (performance.now() - start) / 1000;
  latencies.sort((a, b) => a - b);
  const at = (fraction) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * fraction))];
  const cpuPerCall = (cpuMillisecondsOf(pid) - cpuBefore) / latencies.length;
  return { perSecond: latencies.length / elapsed, p50: at(0.5), p95: at(0.95), cpuPerCall };
}

const server = await startBackend({ args: ["--starting-balance-cents", "100000000"] });
try {
  const idle = memoryOf(server.process.pid);
  const user = await registerUser(server.baseUrl);
  const payload = { external_id: await server.connectBank(user) };

  // Without a cursor every call answers the feed's first page.
  const first = await invoke(server.baseUrl, user.token, "sync_transactions", payload);
  const changes = first.body.added.length + first.body.modified.length + first.body.removed.length;
  if (first.status !== 200 || changes !== 100) throw new Error(`expected a page of 100, got ${JSON.stringify(first.body).slice(0, 200)}`);
  const sync = async () => {
    const answer = await invoke(server.baseUrl, user.token, "sync_transactions", payload);
    if (answer.status !== 200) throw new Error(`sync answered ${answer.status}`);
  };
  const health = async () => {
    const answer = await request(server.baseUrl, "/api/health");
    if (answer.status !== 200) throw new Error(`health answered ${answer.status}`);
  };

  const pid = server.process.pid;
  console.log(`tallyfern-backend, ${availableParallelism()} cores, ${SECONDS} s a row`);
  console.log("clients  sync calls/s  p50 ms  p95 ms  server CPU ms/sync  health calls/s  sync/health");
  for (const clients of CLIENTS) {
    const syncs = await measure(pid, clients, sync);
    const checks = await measure(pid, clients, health);
    console.log(
      [
        String(clients).padStart(7),
        syncs.perSecond.toFixed(0).padStart(13),
        syncs.p50.toFixed(2).padStart(7),
        syncs.p95.toFixed(2).padStart(7),
        syncs.cpuPerCall.toFixed(2).padStart(19),
        checks.perSecond.toFixed(0).padStart(15),
        (syncs.perSecond / checks.perSecond).toFixed(3).padStart(12),
      ].join(" "),
    );
  }
  const after = memoryOf(server.process.pid);
  console.log(
    `memory: ${idle.rss.toFixed(1)} MiB at start, ${after.rss.toFixed(1)} MiB after the runs, ` +
      `${after.peak.toFixed(1)} MiB at most (a registration's Argon2id hash takes 64 MiB while it runs)`,
  );
} finally {
  await server.stop();
}
