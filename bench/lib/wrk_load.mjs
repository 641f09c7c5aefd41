// Load from wrk, the C load generator of Debian's package of that name: it
// costs the machine far less per request than a Node client, so the server's
// own rate shows on a small machine. Absent wrk, hasWrk() is false.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function hasWrk() {
  return spawnSync("wrk", ["--version"], { encoding: "utf8" }).error === undefined;
}

/** Pins the process `pid`, all its threads, to `cores` (e.g. "0,1"). */
export function pin(pid, cores) {
  execFileSync("taskset", ["-a", "-pc", cores, String(pid)], { stdio: "ignore" });
}

/** Pins every process whose command line matches `pattern` (pgrep -f). */
export function pinMatching(pattern, cores) {
  const found = spawnSync("pgrep", ["-f", pattern], { encoding: "utf8" });
  for (const pid of (found.stdout ?? "").split("\n").filter(Boolean)) pin(Number(pid), cores);
}

// wrk writes latencies as "846.00us", "4.18ms" or "1.20s".
function milliseconds(text) {
  const [, value, unit] = /^([\d.]+)(us|ms|s)$/.exec(text) ?? [];
  if (value === undefined) return NaN;
  return Number(value) * { us: 0.001, ms: 1, s: 1000 }[unit];
}

/**
 * Runs wrk on `cores` with `connections` connections for `seconds` against
 * `url` ({ method, headers, body } for the request). Answers { perSecond,
 * p50, p99 } (ms); throws when any answer was not 2xx.
 */
export function wrkLoad({ url, method = "GET", headers = {}, body = null, connections, seconds, cores }) {
  const dir = mkdtempSync(join(tmpdir(), "tallyfern-wrk-"));
  try {
    const script = join(dir, "request.lua");
    const lines = [`wrk.method = ${JSON.stringify(method)}`];
    if (body !== null) lines.push(`wrk.body = ${JSON.stringify(body)}`);
    for (const [name, value] of Object.entries(headers)) lines.push(`wrk.headers[${JSON.stringify(name)}] = ${JSON.stringify(value)}`);
    writeFileSync(script, lines.join("\n") + "\n");
    const threads = Math.min(2, connections);
    const run = spawnSync(
      "taskset",
      ["-c", cores, "wrk", `-t${threads}`, `-c${connections}`, `-d${seconds}s`, "--latency", "-s", script, url],
      { encoding: "utf8" },
    );
    const out = run.stdout ?? "";
    if (run.status !== 0) throw new Error(`wrk failed: ${run.stderr || out}`);
    if (/Non-2xx or 3xx responses/.test(out)) throw new Error(`some answers were not 2xx:\n${out}`);
    const perSecond = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)?.[1]);
    const p50 = milliseconds(/^\s+50%\s+(\S+)/m.exec(out)?.[1] ?? "");
    const p99 = milliseconds(/^\s+99%\s+(\S+)/m.exec(out)?.[1] ?? "");
    return { perSecond, p50, p99 };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
