// Statement import benchmark: a 10,000-row CSV through the real import page,
// from picking the file to the preview and from the button to the stored rows,
// beside the same rows stored one statement at a time; then a file with as
// many rows as one import takes, to show how long the page is busy with it.
//
//   xvfb-run -a node bench/statement_import.mjs [rows]
//
// Prints the figures; "longest stall" is the largest gap between ticks of a
// 10 ms timer in the page while it worked, i.e. how long the page froze.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../tests/e2e/lib/app.js";

const ROWS = Number(process.argv[2] ?? 10000);
const SEQUENTIAL_SAMPLE = 1000;
// The most rows one import takes.
const LIMIT_ROWS = 50000;

const MERCHANTS = ["CORNER MARKET", "COFFEE BAR", "CITY WATER", "BOOK NOOK", "GAS & GO", "PAYROLL ACME", "RENT"];

function statementCsv(rows) {
  const lines = ["Posting Date,Description,Amount,Balance"];
  for (let i = 0; i < rows; i++) {
    const day = new Date(Date.UTC(2020, 0, 1) + Math.floor(i / 5) * 86400000);
    const date = `${String(day.getUTCMonth() + 1).padStart(2, "0")}/${String(day.getUTCDate()).padStart(2, "0")}/${day.getUTCFullYear()}`;
    const amount = ((i % 7 === 5 ? 1 : -1) * (((i * 37) % 20000) / 100 + 1)).toFixed(2);
    lines.push(`${date},"${MERCHANTS[i % MERCHANTS.length]} #${i % 97}",${amount},${(i * 1.5).toFixed(2)}`);
  }
  return lines.join("\r\n") + "\r\n";
}

// Watches the page from the next change of the file input (or a click on the
// import button) until `done` shows; answers { ms, stallMs }.
const WATCH = `
  const [trigger, done] = arguments;
  window.__bench = null;
  let last = performance.now();
  let stall = 0;
  const tick = setInterval(() => { const now = performance.now(); stall = Math.max(stall, now - last); last = now; }, 10);
  // A mutation observer notices the drawing as it happens; animation frames
  // come late on a busy machine.
  const start = () => {
    const began = performance.now();
    last = began;
    const observer = new MutationObserver(() => {
      if (!document.querySelector(done)) return;
      observer.disconnect();
      clearInterval(tick);
      window.__bench = { ms: performance.now() - began, stallMs: stall };
    });
    observer.observe(document.getElementById('main-content'), { childList: true, subtree: true, characterData: true });
  };
  document.addEventListener(trigger === 'file' ? 'change' : 'click', start, { capture: true, once: true });`;

const app = await App.start();
const scratch = mkdtempSync(join(tmpdir(), "tallyfern-bench-import-"));
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  await app.resize(1200, 800);
  // The start page draws late on a busy machine; it must not replace the import page.
  await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content .sk-page-header'))"), { message: "the start page" });
  const measured = () => app.waitFor(() => app.script("return window.__bench"), { timeout: 600000, message: "the measurement" });
  const pick = async (file) => {
    await app.visit("/imports/new", "#import-file");
    await app.script(WATCH, "file", "#import-count, #import-error:not(:empty)");
    await (await app.find("#import-file")).sendKeys(file);
    return measured();
  };
  const importNow = async () => {
    await app.script(WATCH, "click", "#import-result, #import-status:not(:empty)");
    await app.click("#import-submit");
    return measured();
  };

  const file = join(scratch, "statement.csv");
  writeFileSync(file, statementCsv(ROWS));
  const cold = await pick(file);
  const preview = await pick(file);
  const stored = await importNow();
  const result = await app.text("#import-result");
  const accountId = await app.inPage("return (await dbExec('SELECT id FROM accounts')).at(-1).id;");
  await pick(file);
  // Pointed at the account it went to, the file is found there again.
  const again = await app.script(`window.__bench = null;
    const started = performance.now();
    const select = document.getElementById('import-account');
    select.value = arguments[0];
    const done = () => document.getElementById('import-known')?.textContent.startsWith(arguments[1]);
    return new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        resolve(performance.now() - started);
      });
      observer.observe(document.getElementById('main-content'), { childList: true, subtree: true });
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });`, String(accountId), String(ROWS));
  const againCounts = await app.script(
    "return [document.getElementById('import-known').textContent, document.getElementById('import-submit').textContent]",
  );

  // The same kind of rows stored one INSERT at a time, as a loop of creates would.
  const sequential = await app.inPage(
    `const started = performance.now();
     for (let i = 0; i < args[0]; i++) {
       await dbRun('INSERT INTO transactions (account_id, name, amount, date, import_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
         [999999, 'ROW ' + i, i / 100, '2020-01-01', 'bench:' + i, '', '']);
     }
     const ms = performance.now() - started;
     await dbRun('DELETE FROM transactions WHERE account_id = 999999');
     return ms;`,
    SEQUENTIAL_SAMPLE,
  );

  const large = { rows: LIMIT_ROWS, text: statementCsv(LIMIT_ROWS) };
  const largeFile = join(scratch, "large.csv");
  writeFileSync(largeFile, large.text);
  const largePreview = await pick(largeFile);
  const refused = await app.text("#import-error");
  if (refused) throw new Error(`the file at the size limit was refused: ${refused}`);
  const largeStored = await importNow();

  const perRow = (ms, rows) => `${((ms / rows) * 1000).toFixed(1)} µs/row`;
  const line = (name, { ms, stallMs }, rows) =>
    console.log(`${name.padEnd(44)} ${ms.toFixed(0).padStart(7)} ms  ${perRow(ms, rows).padStart(14)}  longest stall ${stallMs.toFixed(0)} ms`);
  console.log(`${ROWS} CSV rows (${(statementCsv(ROWS).length / 1024).toFixed(0)} KiB)`);
  line("pick file → preview, first after start", cold, ROWS);
  line("pick file → preview", preview, ROWS);
  line("Import → stored (one batch)", stored, ROWS);
  console.log(`${"same file, its account chosen → preview".padEnd(44)} ${again.toFixed(0).padStart(7)} ms  ${perRow(again, ROWS).padStart(14)}`);
  console.log(`  result: ${result}`);
  console.log(`  again:  ${againCounts.join(", ")}`);
  const batchPerRow = stored.ms / ROWS;
  const sequentialPerRow = sequential / SEQUENTIAL_SAMPLE;
  console.log(
    `one INSERT at a time (${SEQUENTIAL_SAMPLE} rows)`.padEnd(44) +
      ` ${sequential.toFixed(0).padStart(7)} ms  ${perRow(sequential, SEQUENTIAL_SAMPLE).padStart(14)}` +
      `  → the batch is ${(sequentialPerRow / batchPerRow).toFixed(1)}x faster per row`,
  );
  console.log(`${large.rows} CSV rows (${(large.text.length / 1048576).toFixed(1)} MiB, the most one import takes)`);
  line("pick file → preview", largePreview, large.rows);
  line("Import → stored (one batch)", largeStored, large.rows);
  console.log(`  result: ${await app.text("#import-result, #import-status")}`);
} finally {
  await app.quit();
  rmSync(scratch, { recursive: true, force: true });
}
