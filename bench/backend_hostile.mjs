// Hostile clients against tallyfern-backend, the same attacks as
// tests/backend/hostile_clients.test.js: for each, the answer rate of a
// normal client (GET /api/health in a loop) alone and under the attack,
// their ratio, and the server's peak resident memory. Runs the binary in
// TALLYFERN_BACKEND (default build/tallyfern-backend):
//   node bench/backend_hostile.mjs [seconds under attack] [attack key...]
import { availableParallelism } from "node:os";

import { BACKEND_BINARY, startBackend } from "../tests/lib/backend_server.js";
import { ATTACKS, runAttack } from "../tests/lib/hostile_clients.js";

const [secondsArgument, ...keys] = process.argv.slice(2);
// Longer than the test's 3 s, so that a server that reads a 256 MiB body
// whole has the time to show it.
const LOADED_SECONDS = Number(secondsArgument ?? 6);
const UNLOADED_SECONDS = 2;
const chosen = keys.length ? ATTACKS.filter((attack) => keys.includes(attack.key)) : ATTACKS;

const answers = (statuses = {}) =>
  Object.entries(statuses)
    .map(([status, count]) => `${status === "0" ? "unanswered" : status}×${count}`)
    .join(" ");

console.log(`${BACKEND_BINARY}, ${availableParallelism()} cores, a new server for each attack`);
console.log(
  `normal client: ${UNLOADED_SECONDS} s alone before and after each attack, ${LOADED_SECONDS} s under it; the attacker runs at a lower CPU priority`,
);
console.log(
  [
    "attack".padEnd(50),
    "alone/s".padStart(8),
    "attacked/s".padStart(11),
    "ratio".padStart(6),
    "slowest ms".padStart(11),
    "peak RSS MiB".padStart(13),
    "  the attack's answers",
  ].join(""),
);
for (const attack of chosen) {
  // Memory one attack leaves behind must not count against the next.
  const server = await startBackend();
  try {
    const result = await runAttack(server, attack, { unloadedSeconds: UNLOADED_SECONDS, loadedSeconds: LOADED_SECONDS });
    const { summary } = result;
    const notes = [answers(summary.statuses)];
    if (summary.mostSentMiB !== undefined) notes.push(`up to ${summary.mostSentMiB.toFixed(0)} MiB sent per body`);
    if (!result.settled) notes.push("the server had not settled a minute after the attack");
    console.log(
      [
        attack.name.padEnd(50),
        result.unloaded.perSecond.toFixed(0).padStart(8),
        result.loaded.perSecond.toFixed(0).padStart(11),
        result.ratio.toFixed(2).padStart(6),
        result.loaded.slowestMs.toFixed(0).padStart(11),
        result.peakRss.toFixed(1).padStart(13),
        `  ${notes.join("; ")}`,
      ].join(""),
    );
  } finally {
    await server.stop();
  }
}
