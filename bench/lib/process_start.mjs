// When a process started, as the kernel recorded it: in clock ticks since the
// machine booted, placed on the wall clock through the uptime read beside it.
import { readFileSync } from "node:fs";

const TICKS_PER_SECOND = 100;

/** Milliseconds since the epoch at which process `pid` started (to 10 ms). */
export function processStartedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // The fields after the command name (which may hold spaces) start at the
  // third, the state; the 22nd is the start time.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const startTicks = Number(fields[22 - 3]);
  const uptimeSeconds = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - uptimeSeconds * 1000 + (startTicks * 1000) / TICKS_PER_SECOND;
}
