// Memory of the app's processes as the kernel accounts it. The app and its
// WebKit helpers are found by the data directory in their environment, which
// every suite of the harness sets apart.
import { readdirSync, readFileSync } from "node:fs";

// Process names as /proc/<pid>/comm gives them (cut at 15 characters); the
// host is named after its binary, which a benchmark of another build renames.
const ROLES = new Map([
  ["WebKitWebProces", "web"],
  ["WebKitNetworkPr", "network"],
  ["WebKitGPUProces", "gpu"],
]);
const roleOf = (comm) => ROLES.get(comm) ?? (comm.startsWith("tallyfern") ? "host" : null);

function field(rollup, name) {
  const match = new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup);
  return match ? Number(match[1]) : 0;
}

/**
 * { host, web, network, gpu } of the processes that run with this data
 * directory, each { pss, private } in MiB, summed over processes of a role.
 */
export function appMemory(dataDir) {
  const marker = `XDG_DATA_HOME=${dataDir}\0`;
  const totals = {};
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      const role = roleOf(readFileSync(`/proc/${pid}/comm`, "utf8").trim());
      if (!role || !readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker)) continue;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const entry = (totals[role] ??= { pss: 0, private: 0 });
      entry.pss += field(rollup, "Pss") / 1024;
      entry.private += (field(rollup, "Private_Clean") + field(rollup, "Private_Dirty")) / 1024;
    } catch {
      // The process ended while it was read.
    }
  }
  return totals;
}
