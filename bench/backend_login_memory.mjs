// What failed sign-ins with huge e-mails leave in tallyfern-backend's memory:
// the server's resident memory before, right after N failed sign-ins whose
// e-mails are about 1 MB each (unknown accounts, one kept-alive connection,
// one after the other), and again after a pause, when nothing should be left
// but what the server keeps. Beside it the same number of sign-ins with
// ordinary e-mails, on a new server, so the growth the long e-mails add shows
// as a difference. Runs the binary in TALLYFERN_BACKEND (default
// build/tallyfern-backend):
//   node bench/backend_login_memory.mjs [attempts] [pause seconds]
import http from "node:http";
import { setTimeout as sleep } from "node:timers/promises";

import { BACKEND_BINARY, startBackend } from "../tests/lib/backend_server.js";
import { rssMiB } from "../tests/lib/hostile_clients.js";

const ATTEMPTS = Number(process.argv[2] ?? 177);
const PAUSE_SECONDS = Number(process.argv[3] ?? 10);
const LONG_EMAIL_BYTES = 1_000_000;

function attempt(server, agent, email) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ email, password: "not the password" });
    const outgoing = http.request(
      `${server.baseUrl}/api/auth/login`,
      { method: "POST", agent, headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) } },
      (response) => {
        response.resume();
        response.on("end", () => resolve(response.statusCode));
      },
    );
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

async function run(label, emailOf) {
  const server = await startBackend();
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  try {
    const pid = server.process.pid;
    const before = rssMiB(pid);
    const statuses = {};
    const started = performance.now();
    for (let index = 0; index < ATTEMPTS; index++) {
      const status = await attempt(server, agent, emailOf(index));
      statuses[status] = (statuses[status] ?? 0) + 1;
    }
    const seconds = (performance.now() - started) / 1000;
    const after = rssMiB(pid);
    await sleep(PAUSE_SECONDS * 1000);
    const kept = rssMiB(pid);
    const answers = Object.entries(statuses)
      .map(([status, count]) => `${status}×${count}`)
      .join(" ");
    console.log(
      [
        label.padEnd(26),
        before.toFixed(1).padStart(10),
        after.toFixed(1).padStart(10),
        kept.toFixed(1).padStart(12),
        (kept - before).toFixed(1).padStart(10),
        seconds.toFixed(1).padStart(8),
        `  ${answers}`,
      ].join(""),
    );
    return kept - before;
  } finally {
    agent.destroy();
    await server.stop();
  }
}

console.log(`${BACKEND_BINARY}: ${ATTEMPTS} failed sign-ins to unknown e-mails, resident memory in MiB`);
console.log(
  [
    "e-mails".padEnd(26),
    "before".padStart(10),
    "after".padStart(10),
    `after ${PAUSE_SECONDS} s`.padStart(12),
    "kept".padStart(10),
    "seconds".padStart(8),
    "  answers",
  ].join(""),
);
const ordinary = await run("ordinary", (index) => `nobody-${index}@example.test`);
const long = await run(`about ${(LONG_EMAIL_BYTES / 1e6).toFixed(0)} MB each`, (index) =>
  `${"x".repeat(LONG_EMAIL_BYTES - 40)}${index}@example.test`,
);
console.log(`long e-mails keep ${(long - ordinary).toFixed(1)} MiB more than ordinary ones`);
