// Page benchmark: how the pages hold up as the store grows. For each size it
// builds a store (24 months, 200 categories a month in 12 groups, 5 accounts,
// 2% split transactions; see lib/large_store.mjs), starts the real app on it
// and times boot to the drawn dashboard, every page action from its call to
// layout, the transaction list scrolled at a steady pace and page by page,
// and export; it reads the host's and the web process's memory (PSS) from
// /proc, idle after every page was shown and after the scroll. A fresh store
// goes through the same steps first, as the baseline, and a store of one month
// last, at the largest store's rows a day. Each store is measured alone; then
// the apps of all stores are opened side by side, each on an X display of its
// own (Xvfb, started here), and every page action is timed on each store in
// turn.
//
//   node bench/pages.mjs [sizes] [--rounds=N] [--scroll=ROWS] [--scroll-seconds=S]
//
// sizes is a comma-separated list of transaction counts (1000,10000,100000 by
// default); the scroll stops at ROWS rows (10000) or after S seconds (300).
// Prints one table with the largest/smallest and largest/month ratios per
// figure. The budget page is timed a second time with every category rolling
// over (its carries kept by the store), beside the plain one in the same run,
// and once more with the stored carries dropped before each drawing, so that
// every month's carries are worked out afresh; their ratio is printed last.
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { App, makeHome } from "../tests/e2e/lib/app.js";
import { fillStatements, historyDays, monthKeys } from "./lib/large_store.mjs";
import { processStartedAt } from "./lib/process_start.mjs";
import { appMemory } from "./lib/proc_memory.mjs";

const options = Object.fromEntries(
  process.argv.slice(2).filter((a) => a.startsWith("--")).map((a) => a.slice(2).split("=")),
);
const sizes = (process.argv.slice(2).find((a) => !a.startsWith("--")) ?? "1000,10000,100000").split(",").map(Number);
const ROUNDS = Number(options.rounds ?? 5);
const SCROLL_ROWS = Number(options.scroll ?? 10000);
const SCROLL_SECONDS = Number(options["scroll-seconds"] ?? 300);
const IDLE_MS = 3000;
// A brisk read: about a row a frame.
const STEADY_PIXELS_PER_FRAME = 60;
const STEADY_SECONDS = 10;
const WINDOW = { width: 1200, height: 800 };

const currentMonth = monthKeys().at(-1);

// The stores measured: a fresh one (no rows at all) as the baseline, one per
// size, and one with a single month of history (the last 30 days) at the
// largest store's rows a day. A page whose work is one month or one page takes
// as long on the largest store as on that one, whatever history lies behind.
const MONTH_DAYS = 30;
const storeKinds = [
  { key: 0, count: 0 },
  ...sizes.map((size) => ({ key: size, count: size })),
  { key: "month", count: Math.round((sizes.at(-1) * MONTH_DAYS) / historyDays()), days: MONTH_DAYS },
];

// Page actions are awaited as the router would run them, then layout is forced.
// Each round starts on a quiet page: a page may go on drawing what lies below
// its first screens after its action, and that must not run inside the next
// round's timing.
const TIME_ACTION = `
  const [path, rounds] = args;
  const { cleanPath, matchRoute, actionParams } = await import('/js/routes.js');
  const { pageControllers } = await import('/js/mvc/controllers/index.js');
  window.scrollTo(0, 0);
  history.pushState(null, '', path);
  const match = matchRoute(cleanPath(path));
  const Controller = pageControllers[match.controller];
  const params = actionParams(match.params, location.search);
  const times = [];
  for (let i = 0; i <= rounds; i++) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const start = performance.now();
    await new Controller()[match.action](params);
    void document.body.offsetHeight;
    times.push(performance.now() - start);
  }
  return times.slice(1);`;

// Scrolls the list page down page by page, until the target or the time
// budget is reached; each step jumps to the end of the list and is timed until
// the count line shows the next page's rows all in. Rows are counted by the
// count line, since a long list need not keep every row in the page. A jump
// also holds what any scroll of that length costs, painting the whole view it
// uncovers; "same scroll, rows in" is that scroll (one page's height up) over
// rows already in the page, to the frame after the one that paints it.
const SCROLL = `
  const [target, budgetMs] = args;
  const count = document.getElementById('tx-count');
  const figure = (pattern) => Number((pattern.exec(count.textContent) ?? [0, '0'])[1].replace(/\\D/g, ''));
  const loaded = () => figure(/–([^ ]+) of/);
  const total = figure(/of ([^ ]+)/);
  const steps = [];
  const began = performance.now();
  while (loaded() < target && performance.now() - began < budgetMs) {
    const sentinel = document.getElementById('scroll-sentinel');
    if (!sentinel) break;
    const next = Math.min(loaded() + 30, total);
    const appended = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (loaded() >= next) { observer.disconnect(); resolve(performance.now()); }
      });
      observer.observe(count, { childList: true, characterData: true, subtree: true });
    });
    const start = performance.now();
    sentinel.scrollIntoView({ block: 'end' });
    steps.push((await appended) - start);
  }
  const rows = document.querySelectorAll('#transactions-list > .tx-row');
  if (rows.length === 0) return { rows: 0, shown: 0, times: steps, jumps: [] };
  const pageHeight = ((rows[rows.length - 1].getBoundingClientRect().bottom - rows[0].getBoundingClientRect().top) / rows.length) * 30;
  const jumps = [];
  for (let i = 0; i < 3; i++) {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const start = performance.now();
    window.scrollBy(0, -pageHeight);
    for (let frame = 0; frame < 2; frame++) await new Promise((resolve) => requestAnimationFrame(resolve));
    jumps.push(performance.now() - start);
  }
  return { rows: loaded(), shown: rows.length, times: steps, jumps };`;

// Scrolls the list page at a steady pace, a fixed distance each frame, as a
// reader flicks through it, for a while; the time between frames is what the
// reader sees. A page's rows come in over a few frames (count line changes
// less than 150 ms apart), and its cost is the longest frame from the first of
// its rows going in to the frame after the last one, which draws it. Beside
// it, the longest frame of as many frames in a row where no page came in.
const STEADY = `
  const [pixelsPerFrame, durationMs] = args;
  const count = document.getElementById('tx-count');
  const changes = [];
  const observer = new MutationObserver(() => changes.push(performance.now()));
  observer.observe(count, { childList: true, characterData: true, subtree: true });
  const frames = [];
  await new Promise((resolve) => {
    let last = performance.now();
    const began = last;
    const tick = () => {
      const now = performance.now();
      frames.push([last, now]);
      last = now;
      if (now - began > durationMs) return resolve();
      window.scrollBy(0, pixelsPerFrame);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  observer.disconnect();
  const pages = [];
  for (const time of changes) {
    const page = pages.at(-1);
    if (page && time - page[1] < 150) page[1] = time;
    else pages.push([time, time]);
  }
  const length = ([start, end]) => end - start;
  const windows = pages.map(([first, last]) => [
    frames.findIndex(([, end]) => end > first),
    frames.findLastIndex(([start]) => start <= last) + 2,
  ]).filter(([from, to]) => from >= 0 && to >= 1);
  const worst = windows.map(([from, to]) => Math.max(...frames.slice(from, to).map(length)));
  // The same measure over as many frames where no page came in: what the
  // longest of a few plain frames is anyway.
  const busy = new Set(windows.flatMap(([from, to]) => Array.from({ length: to - from }, (_, i) => from + i)));
  const span = windows.length ? Math.round(windows.reduce((sum, [from, to]) => sum + to - from, 0) / windows.length) : 0;
  const quiet = [];
  for (let i = 2; span > 0 && i + span <= frames.length; i++) {
    const run = frames.slice(i, i + span);
    if (run.some((_, k) => busy.has(i + k))) continue;
    quiet.push(Math.max(...run.map(length)));
    i += span - 1;
  }
  return { pages: worst, quiet, frames: frames.slice(2).map(length) };`;

const median = (values) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const percentile = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

// Every store's app has an X display of its own, so that no window covers
// another while their page actions are timed in turn.
async function startDisplay() {
  const child = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let number = "";
  for await (const chunk of child.stdout) {
    number += chunk;
    if (number.includes("\n")) break;
  }
  return { child, name: `:${number.trim()}` };
}

async function startOn(home, display) {
  const app = await App.start({ home, env: { DISPLAY: display.name } });
  await app.driver.manage().setTimeouts({ script: 900000 });
  return app;
}

async function page(app, body, ...args) {
  const result = await app.asyncScript(
    `const { dbExec, dbRun, dbExport } = await import('/js/db.js'); ${body}`,
    ...args,
  );
  if (result && typeof result === "object" && "error" in result) throw new Error(result.error);
  return result;
}

// Shows a page as the router would, however long it takes.
const show = (app, path) => page(app, TIME_ACTION, path, 0);

async function idleMemory(app, home) {
  await show(app, "/");
  await sleep(IDLE_MS);
  return appMemory(home.data);
}

// Every category rolls over while the second budget figure is timed.
const ROLLING = {
  before: "UPDATE budget_categories SET rolls_over = 1",
  after: "UPDATE budget_categories SET rolls_over = 0",
};

// The budget page drawn with no stored carries: each drawing works out every
// month's carries from the first budget on and stores them.
const COLD_BUDGET = `
  const [path, rounds] = args;
  const { cleanPath, matchRoute, actionParams } = await import('/js/routes.js');
  const { pageControllers } = await import('/js/mvc/controllers/index.js');
  await dbRun(${JSON.stringify(ROLLING.before)});
  history.pushState(null, '', path);
  const match = matchRoute(cleanPath(path));
  const Controller = pageControllers[match.controller];
  const params = actionParams(match.params, location.search);
  const times = [];
  for (let i = 0; i < rounds; i++) {
    await dbRun('DELETE FROM carry_month_cache');
    await new Promise((resolve) => setTimeout(resolve, 500));
    const start = performance.now();
    await new Controller()[match.action](params);
    void document.body.offsetHeight;
    times.push(performance.now() - start);
  }
  await dbRun(${JSON.stringify(ROLLING.after)});
  return times;`;

function pagesOf(busiestId, equalId) {
  return [
    ["budget", `/budgets/${currentMonth}`],
    ["budget (roll-over on)", `/budgets/${currentMonth}`, ROLLING],
    ["dashboard", "/"],
    ["reports", "/reports"],
    ["list first page", "/transactions"],
    ["unassigned queue", "/transactions/unassigned"],
    ["category page", `/budget_categories/${busiestId}`],
    ["category page (equal)", `/budget_categories/${equalId}`],
  ];
}

// The categories of the current month by their number of rows, most first
// (none in a fresh store).
const CATEGORY_ROWS = `return dbExec(\`SELECT budget_categories.id, COUNT(transactions.id) AS n FROM budget_categories
  JOIN budgets ON budgets.id = budget_categories.budget_id
  LEFT JOIN transactions ON transactions.budget_category_id = budget_categories.id
  WHERE budgets.month = ? GROUP BY budget_categories.id ORDER BY n DESC, budget_categories.id\`, [args[0]]);`;

// The category page is timed twice: for the busiest category of the current
// month, and for one with as many rows as the busiest of the smallest store
// (`equalRows`). A small store's busiest category holds less than a page, so
// only the second compares the same work across sizes.
//
// Builds the store and measures, with no other app open, its boot, its memory
// once every page was shown, export and the scroll.
async function measureStore({ key, count, days }, equalRows) {
  const home = makeHome(`bench-${key}`);
  const display = await startDisplay();
  const store = { key, count, home, figures: {} };
  let app = null;
  try {
    app = await startOn(home, display);
    const fillStart = Date.now();
    const fill = count > 0 ? fillStatements(count, new Date(), { days }) : [];
    await page(app, "for (const [sql, bind] of args[0]) await dbRun(sql, bind); return null;", fill);
    const fillMs = Date.now() - fillStart;
    await app.quit();

    const launched = Date.now();
    app = await startOn(home, display);
    // The dashboard draws its heading once it has read everything.
    const [bootInPage, drawnAt] = await app.waitFor(
      () =>
        app.script(
          "return document.querySelector('#main-content h1') ? [performance.now(), performance.timeOrigin + performance.now()] : null",
        ),
      { interval: 10, timeout: 120000, message: "the dashboard" },
    );
    const bootWall = Date.now() - launched;
    const bootProcess = drawnAt - processStartedAt(app.hostPid());
    await app.resize(WINDOW.width, WINDOW.height);
    const categories = await page(app, CATEGORY_ROWS, `${currentMonth}-01`);
    const busiest = categories[0];
    const wanted = equalRows ?? busiest?.n ?? 0;
    const equal = categories.reduce((best, c) => (Math.abs(c.n - wanted) < Math.abs(best.n - wanted) ? c : best), busiest ?? { n: 0 });
    store.pages = pagesOf(busiest?.id ?? 1, equal?.id ?? 1);
    Object.assign(store.figures, {
      fill: fillMs,
      "boot (in page)": bootInPage,
      "boot (process)": bootProcess,
      "boot (launch)": bootWall,
      "busiest category rows": busiest?.n ?? 0,
      "equal category rows": equal?.n ?? 0,
    });
    for (const [name, path] of store.pages) {
      await show(app, path);
      store.figures[name] = NaN; // timed later, beside the other stores
    }
    await measureMemoryAndScroll(app, store);
    return store;
  } catch (error) {
    rmSync(home.home, { recursive: true, force: true });
    throw error;
  } finally {
    await app?.quit();
    display.child.kill();
  }
}

// Each page action is timed on every store in turn, round after round, so a
// machine that gets faster or slower meanwhile moves every store's figure
// alike and leaves their ratios as they are.
async function timePages(stores) {
  const displays = [];
  const apps = [];
  try {
    for (const store of stores) {
      displays.push(await startDisplay());
      apps.push(await startOn(store.home, displays.at(-1)));
      await apps.at(-1).resize(WINDOW.width, WINDOW.height);
    }
    await timeEachInTurn(stores, apps);
  } finally {
    for (const app of apps) await app.quit();
    for (const display of displays) display.child.kill();
  }
}

async function timeEachInTurn(stores, apps) {
  const times = stores.map(() => ({}));
  for (let index = 0; index < stores[0].pages.length; index++) {
    for (const [i, store] of stores.entries()) {
      const setup = store.pages[index][2]?.before;
      if (setup) await page(apps[i], "await dbRun(args[0]); return null;", setup);
    }
    for (let round = 0; round < ROUNDS; round++) {
      for (const [i, store] of stores.entries()) {
        const [name, path] = store.pages[index];
        (times[i][name] ??= []).push(...(await page(apps[i], TIME_ACTION, path, 1)));
      }
    }
    for (const [i, store] of stores.entries()) {
      const teardown = store.pages[index][2]?.after;
      if (teardown) await page(apps[i], "await dbRun(args[0]); return null;", teardown);
    }
    for (const [i, store] of stores.entries()) {
      const [name] = store.pages[index];
      store.figures[name] = median(times[i][name]);
      process.stderr.write(`  ${store.key}: ${name} ${store.figures[name].toFixed(1)} ms\n`);
    }
  }
  for (const [i, store] of stores.entries()) {
    store.figures["budget (carries afresh)"] = median(await page(apps[i], COLD_BUDGET, `/budgets/${currentMonth}`, ROUNDS));
  }
}

// Idle memory once every page was shown, export, and the scroll with the memory
// it adds.
async function measureMemoryAndScroll(app, { key, count, home, figures }) {
  const idle = await idleMemory(app, home);

  const exports = [];
  for (let i = 0; i < 3; i++) {
    exports.push(await page(app, "const s = performance.now(); await dbExport(); return performance.now() - s;"));
  }
  figures.export = median(exports);

  await show(app, "/transactions");
  await sleep(IDLE_MS);
  const steady = await page(app, STEADY, STEADY_PIXELS_PER_FRAME, STEADY_SECONDS * 1000);
  figures["next page, steady (median)"] = median(steady.pages);
  figures["next page, steady (p95)"] = percentile(steady.pages, 0.95);
  figures["steady frame (median)"] = median(steady.frames);
  figures["steady, no page (median)"] = median(steady.quiet);
  figures["pages, steady"] = steady.pages.length;

  await show(app, "/transactions");
  await sleep(IDLE_MS);
  const before = appMemory(home.data);
  const scroll = await page(app, SCROLL, Math.min(SCROLL_ROWS, count), SCROLL_SECONDS * 1000);
  process.stderr.write(`  ${key}: scrolled ${scroll.rows} rows\n`);
  await sleep(IDLE_MS);
  const after = appMemory(home.data);
  figures["next page, jump (median)"] = median(scroll.times);
  figures["next page, jump (p95)"] = percentile(scroll.times, 0.95);
  figures["next page, jump (last 20)"] = median(scroll.times.slice(-20));
  figures["same scroll, rows in"] = median(scroll.jumps);
  figures["rows scrolled"] = scroll.rows;
  figures["rows in the page"] = scroll.shown;
  figures["host PSS idle"] = idle.host?.pss;
  figures["host private idle"] = idle.host?.private;
  figures["web PSS idle"] = idle.web?.pss;
  figures["web private idle"] = idle.web?.private;
  figures["web PSS scroll growth"] = (after.web?.pss ?? 0) - (before.web?.pss ?? 0);
  figures["web PSS after scroll"] = after.web?.pss;
}

const UNITS = {
  "busiest category rows": "rows",
  "equal category rows": "rows",
  "rows scrolled": "rows",
  "pages, steady": "pages",
  "rows in the page": "rows",
  "host PSS idle": "MiB",
  "host private idle": "MiB",
  "web PSS idle": "MiB",
  "web private idle": "MiB",
  "web PSS scroll growth": "MiB",
  "web PSS after scroll": "MiB",
};

function printTable(results) {
  const label = (key) => (key === 0 ? "fresh" : key >= 1000 ? `${key / 1000}k` : String(key));
  const columns = storeKinds.map((kind) => kind.key);
  const [smallest, largest] = [sizes[0], sizes.at(-1)];
  const ratios = [
    [largest, smallest],
    [largest, "month"],
  ];
  const head = ["figure".padEnd(24), "unit".padEnd(5), ...columns.map((key) => label(key).padStart(10))];
  console.log([...head, ...ratios.map(([a, b]) => `${label(a)}/${label(b)}`.padStart(10))].join(" "));
  for (const name of Object.keys(results[largest])) {
    const unit = UNITS[name] ?? "ms";
    const cells = columns.map((key) => results[key][name]);
    const ratioCells = ratios.map(([a, b]) => results[a][name] / results[b][name]);
    console.log(
      [
        name.padEnd(24),
        unit.padEnd(5),
        ...cells.map((v) => (Number.isFinite(v) ? v.toFixed(unit === "rows" ? 0 : 1) : "-").padStart(10)),
        ...ratioCells.map((ratio) => (Number.isFinite(ratio) ? `${ratio.toFixed(2)}x` : "-").padStart(10)),
      ].join(" "),
    );
  }
  const rolling = results[largest]["budget (roll-over on)"];
  const plain = results[largest].budget;
  console.log(
    `budget at ${label(largest)}: roll-over off ${plain.toFixed(1)} ms, on ${rolling.toFixed(1)} ms, ` +
      `on/off ${(rolling / plain).toFixed(2)}x; carries worked out afresh ${results[largest]["budget (carries afresh)"].toFixed(1)} ms`,
  );
  const overFresh = (name) => (results[largest][name] / results[0][name]).toFixed(2);
  console.log(
    `idle at ${label(largest)} / fresh store: host PSS ${overFresh("host PSS idle")}x, web PSS ${overFresh("web PSS idle")}x, ` +
      `web private ${overFresh("web private idle")}x`,
  );
}

const stores = [];
try {
  for (const kind of storeKinds) {
    process.stderr.write(`store ${kind.key}: ${kind.count} transactions\n`);
    stores.push(await measureStore(kind, kind.count === 0 ? null : stores[1]?.figures["busiest category rows"]));
  }
  await timePages(stores);
} finally {
  for (const store of stores) rmSync(store.home.home, { recursive: true, force: true });
}
const results = Object.fromEntries(stores.map((store) => [store.key, store.figures]));
console.log(`median of ${ROUNDS} rounds per page action; ${new Date().toISOString()}`);
printTable(results);
