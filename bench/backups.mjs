// Backup benchmark: how long a backup of a large store takes and how long
// the page's main thread is held meanwhile. Builds a store with N transactions
// (lib/large_store.mjs), starts the real app on it and, several times, makes a
// backup from the page as the triggers do while a probe in the page records
// the gaps between animation frames and between 1 ms timer ticks. The same
// probe runs as long again with no backup, as the baseline of an idle page.
// Then the same pairs again with the page reading a list page from the store
// over and over, one read after another: how long a read waits while a
// backup runs, beside the same reads on an idle store.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/backups.mjs [transactions] [--rounds=N]
//
// transactions: 100000 by default; rounds: 5.

import { rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome } from "../tests/e2e/lib/app.js";
import { fillStatements } from "./lib/large_store.mjs";

const args = process.argv.slice(2);
const count = Number(args.find((arg) => /^\d+$/.test(arg)) ?? 100000);
const rounds = Number(args.find((arg) => arg.startsWith("--rounds="))?.split("=")[1] ?? 5);

// Runs `work` (a backup, or a plain wait as long as `idleMs`) while probing;
// answers the work's duration and the longest frame and timer gaps, and with
// `reading` the longest of the reads made meanwhile.
const PROBE = `
  const [backup, idleMs, reading] = args;
  const frames = [];
  const ticks = [];
  let probing = true;
  let last = performance.now();
  const frame = (now) => { frames.push(now); if (probing) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const timer = setInterval(() => { const now = performance.now(); ticks.push(now - last); last = now; }, 1);
  await new Promise((done) => setTimeout(done, 200));
  const started = performance.now();
  const reads = [];
  let working = true;
  const readLoop = (async () => {
    if (!reading) return;
    const { dbExec } = await import('/js/db.js');
    while (working) {
      const begun = performance.now();
      await dbExec('SELECT id, name, amount FROM transactions WHERE deleted_at IS NULL ORDER BY date DESC, id DESC LIMIT 30');
      reads.push(performance.now() - begun);
    }
  })();
  let made = null;
  if (backup) {
    const { makeBackup } = await import('/js/backups/catalogue.js');
    made = await makeBackup('daily');
  } else {
    await new Promise((done) => setTimeout(done, idleMs));
  }
  const ms = performance.now() - started;
  working = false;
  await readLoop;
  await new Promise((done) => setTimeout(done, 200));
  probing = false;
  clearInterval(timer);
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  return { ms, frameGap: Math.max(...gaps), tickGap: Math.max(...ticks), name: made?.name ?? null, size: made?.size ?? 0,
    reads: reads.length, readMax: reads.length ? Math.max(...reads) : 0 };`;

async function page(app, body, ...values) {
  const result = await app.asyncScript(`const { dbRun } = await import('/js/db.js'); ${body}`, ...values);
  if (result && typeof result === "object" && "error" in result) throw new Error(result.error);
  return result;
}

const fmt = (ms) => `${ms.toFixed(1)} ms`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = makeHome("bench-backups");
let app = null;
try {
  app = await App.start({ home });
  await app.driver.manage().setTimeouts({ script: 900000 });
  await page(app, "for (const [sql, bind] of args[0]) await dbRun(sql, bind); return null;", fillStatements(count));
  // The fill's log folded into the store, as after a start.
  await app.restart();
  await app.driver.manage().setTimeouts({ script: 900000 });
  await app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });
  const storeBytes = statSync(join(home.appData, "tallyfern.db")).size;

  const backups = [];
  const idle = [];
  for (let round = 0; round < rounds; round++) {
    const made = await page(app, PROBE, true, 0, false);
    backups.push(made);
    idle.push(await page(app, PROBE, false, made.ms, false));
  }
  const readBackups = [];
  const readIdle = [];
  for (let round = 0; round < rounds; round++) {
    const made = await page(app, PROBE, true, 0, true);
    readBackups.push(made);
    readIdle.push(await page(app, PROBE, false, made.ms, true));
  }
  console.log(`store: ${count.toLocaleString("en-US")} transactions, ${(storeBytes / 1048576).toFixed(1)} MB; ${rounds} rounds`);
  console.log(`backup copy (${(backups[0].size / 1048576).toFixed(1)} MB, checked): median ${fmt(median(backups.map((b) => b.ms)))}, max ${fmt(Math.max(...backups.map((b) => b.ms)))}`);
  // Per round: the longest gap seen while the backup ran, beside the same probe on the idle page.
  const rows = (key) => `${backups.map((b) => b[key].toFixed(0)).join(" ")} ms (idle: ${idle.map((b) => b[key].toFixed(0)).join(" ")} ms)`;
  console.log(`longest frame gap during a backup: median ${fmt(median(backups.map((b) => b.frameGap)))}, max ${fmt(Math.max(...backups.map((b) => b.frameGap)))}; idle page: median ${fmt(median(idle.map((b) => b.frameGap)))}`);
  console.log(`  per round: ${rows("frameGap")}`);
  console.log(`longest timer gap during a backup: median ${fmt(median(backups.map((b) => b.tickGap)))}, max ${fmt(Math.max(...backups.map((b) => b.tickGap)))}; idle page: median ${fmt(median(idle.map((b) => b.tickGap)))}`);
  console.log(`  per round: ${rows("tickGap")}`);
  const readRows = (list) => list.map((b) => `${b.readMax.toFixed(0)} (${b.reads})`).join(" ");
  console.log(`longest list read during a backup: median ${fmt(median(readBackups.map((b) => b.readMax)))}, max ${fmt(Math.max(...readBackups.map((b) => b.readMax)))}; idle store: median ${fmt(median(readIdle.map((b) => b.readMax)))}`);
  console.log(`  per round, ms (reads): ${readRows(readBackups)} (idle: ${readRows(readIdle)})`);
} finally {
  await app?.quit();
  rmSync(home.home, { recursive: true, force: true });
}
