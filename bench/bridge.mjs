// Bridge benchmark: median round trip of a select from a page through the
// bridge, beside the same statement run in-process by the SQL service.
//
//   xvfb-run -a node bench/bridge.mjs [rounds]
//
// Prints the figures and the bridge / in-process ratios.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { App, ROOT } from "../tests/e2e/lib/app.js";

const rounds = Number(process.argv[2] ?? 50);
const ROWS = 10000;

const app = await App.start();
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  const bridge = await app.asyncScript(
    `const shell = await import('/js/vendor/shell-bindings.js');
     const [rounds, rows] = arguments;
     const db = await shell.SqlDatabase.load("sqlite:bench.db");
     await db.execute("DROP TABLE IF EXISTS bench_rows");
     await db.execute("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name TEXT, amount REAL, date TEXT)");
     await db.execute(\`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < \${rows})
       INSERT INTO bench_rows SELECT i, 'payee ' || i, i * 1.25, '2026-12-' || printf('%02d', i % 28 + 1) FROM n\`);
     const median = async (run) => {
       const times = [];
       for (let i = 0; i < rounds; i++) {
         const start = performance.now();
         await run();
         times.push(performance.now() - start);
       }
       return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
     };
     // The page's clock ticks in whole milliseconds: time ten calls at a go.
     const selectOne = (await median(async () => {
       for (let i = 0; i < 10; i++) await db.select("SELECT 1");
     })) / 10;
     let count = 0;
     const selectRows = await median(async () => { count = (await db.select("SELECT * FROM bench_rows")).length; });
     await db.close();
     // A database-sized file through the file service and back.
     const path = await shell.join(await shell.appDataDir(), "bench.bin");
     const bytes = new Uint8Array(5 * 1024 * 1024).map((_, i) => (i * 31) & 255);
     const fileRoundTrip = await median(async () => {
       await shell.writeFile(path, bytes);
       await shell.readFile(path);
     });
     await shell.remove(path);
     return { select_one_ms: selectOne, select_rows_ms: selectRows, rows: count, file_ms: fileRoundTrip };`,
    rounds,
    ROWS,
  );
  if (bridge.error) throw new Error(bridge.error);
  const inProcess = JSON.parse(
    execFileSync(join(ROOT, "build/bench/sql_service_bench"), [app.home.appData, "bench.db", String(rounds)]),
  );
  const row = (name, key) =>
    `${name.padEnd(28)} bridge ${bridge[key].toFixed(3).padStart(9)} ms   in-process ${inProcess[key]
      .toFixed(3)
      .padStart(9)} ms   ratio ${(bridge[key] / inProcess[key]).toFixed(1)}x`;
  console.log(`median of ${rounds} rounds`);
  console.log(row("SELECT 1", "select_one_ms"));
  console.log(row(`SELECT ${bridge.rows} rows (4 columns)`, "select_rows_ms"));
  console.log(`${"5 MiB writeFile + readFile".padEnd(28)} bridge ${bridge.file_ms.toFixed(3).padStart(9)} ms`);
} finally {
  await app.quit();
}
