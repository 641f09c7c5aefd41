// A normal client on its own thread, so that the hostile clients on the main
// thread do not slow it down: GET /api/health in a loop over one kept-alive
// connection (a new one whenever the server closes it), for `seconds`,
// counting the answers. Also samples the server's resident memory.
import http from "node:http";
import { readFileSync } from "node:fs";
import { parentPort, workerData } from "node:worker_threads";

const { baseUrl, seconds, pid } = workerData;

function rssMiB() {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
  } catch {
    return 0;
  }
}

let peakRss = rssMiB();
const sampler = setInterval(() => {
  peakRss = Math.max(peakRss, rssMiB());
}, 10);

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const deadline = performance.now() + seconds * 1000;

// One request; its status, or 0 when it failed or did not finish in time.
function health() {
  return new Promise((resolve) => {
    const left = Math.max(1, deadline - performance.now());
    const request = http.get(`${baseUrl}/api/health`, { agent }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
      response.on("error", () => resolve(0));
    });
    request.setTimeout(left, () => request.destroy());
    request.on("error", () => resolve(0));
  });
}

let answers = 0;
let failures = 0;
let slowest = 0;
const start = performance.now();
while (performance.now() < deadline) {
  const sent = performance.now();
  const status = await health();
  if (status === 200) {
    answers += 1;
    slowest = Math.max(slowest, performance.now() - sent);
  } else {
    failures += 1;
  }
}
const elapsed = (performance.now() - start) / 1000;
clearInterval(sampler);
peakRss = Math.max(peakRss, rssMiB());
agent.destroy();
parentPort.postMessage({ answers, failures, perSecond: answers / elapsed, slowestMs: slowest, peakRss });
