// Matching benchmark: how often a real sync against the sandbox bank hands a
// bank row to the wrong hand entry. The store gets hand entries made from the
// bank's own feed before its first sync: some that truly stand for a bank row
// (same account and amount, a date up to three days off, the name as a person
// would type it) and many decoys (the same amount under another merchant, the
// same merchant with another amount, the same row five to ten days off). The
// sync then runs through the accounts page, and every hand entry is judged by
// the bank row it ended up holding. Then, in the same run, the time finding
// transfer pairs adds to a page of the list on a store of 100,000 rows.
//
//   xvfb-run -a node bench/matching.mjs [extra same-day purchases] [seed]
//
// Needs scripts/build (the app and the backend).
import { App } from "../tests/e2e/lib/app.js";
import { call, confirmSync, connectBank, recordCapabilityCalls, signIn } from "../tests/e2e/lib/bank_fixtures.js";

const extra = Number(process.argv[2] ?? 200);
const seed = Number(process.argv[3] ?? 7);
const SYNC = "[data-action='click->plaid-sync#sync']";
const today = new Date().toISOString().slice(0, 10);

// Mulberry32: the same entries for the same seed.
let state = seed >>> 0;
const random = () => {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const between = (low, high) => low + Math.floor(random() * (high - low + 1));
const pick = (list) => list[Math.floor(random() * list.length)];
const shifted = (date, days) => new Date(Date.parse(`${date}T00:00:00Z`) + days * 86400000).toISOString().slice(0, 10);
const titleCase = (text) => text.toLowerCase().replace(/\b\p{L}/gu, (letter) => letter.toUpperCase());

// What a person types for a bank row: the merchant, the first word of the
// bank's name, the name without its numbers, or a word of its category
// (which the rule may well miss).
function typedName(row) {
  const firstWord = row.name.split(/[^A-Za-z']+/).find((word) => word.length >= 3 && word.toLowerCase() !== "the") ?? row.name;
  const variants = [
    row.merchant_name,
    titleCase(firstWord),
    titleCase(row.name.replace(/[#*]?\w*\d\w*/g, " ").replace(/\s+/g, " ").trim()),
  ].filter(Boolean);
  if (random() < 0.1 && Array.isArray(row.category) && row.category.length) return row.category.at(-1);
  return pick(variants);
}

const app = await App.start({ backend: true });
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  const user = await signIn(app, { balanceCents: 1000000 });
  const { externalId } = await connectBank(app, user);
  if (extra > 0) await app.backend.control("/sandbox/bank/transactions/add", { external_id: externalId, count: extra });

  // The bank's whole feed, read past the app.
  const feed = [];
  for (let offset = 0; ;) {
    const page = await call(app, user, "get_transactions", { external_id: externalId, start_date: "2000-01-01", end_date: today, offset });
    feed.push(...page.transactions);
    if (!page.has_more) break;
    offset = page.next_offset;
  }
  const accountIds = new Map(
    (await app.inPage("return dbExec('SELECT id, plaid_account_id FROM accounts');")).map((a) => [a.plaid_account_id, a.id]),
  );
  const merchants = [...new Set(feed.map((row) => row.merchant_name).filter(Boolean))];

  // Hand entries, each tagged in its notes with what it stands for.
  const entries = [];
  const entry = (kind, row, fields) =>
    entries.push({ account_id: accountIds.get(row.plaid_account_id), notes: `bench|${kind}|${row.plaid_transaction_id}`, ...fields });
  for (const row of feed) {
    if (!accountIds.has(row.plaid_account_id)) continue;
    const near = () => shifted(row.date, between(-3, 3));
    if (random() < 0.3) entry("true", row, { amount: row.amount, date: near(), name: typedName(row) });
    if (random() < 0.25) {
      const other = pick(merchants.filter((name) => name !== row.merchant_name));
      entry("same amount, other merchant", row, { amount: row.amount, date: near(), name: other });
    }
    if (random() < 0.25) {
      const delta = ((random() < 0.5 ? -1 : 1) * between(100, 1000)) / 100;
      entry("same merchant, other amount", row, { amount: Math.round((row.amount + delta) * 100) / 100, date: near(), name: typedName(row) });
    }
    if (random() < 0.25) {
      const days = between(5, 10) * (random() < 0.5 ? -1 : 1);
      entry("same row, 5-10 days off", row, { amount: row.amount, date: shifted(row.date, days), name: typedName(row) });
    }
  }
  await app.inPage(
    `const now = new Date().toISOString();
     await dbRun(\`INSERT INTO transactions (account_id, amount, date, name, notes, pending, is_income, untracked, created_at, updated_at)
       SELECT json_extract(value, '$.account_id'), json_extract(value, '$.amount'), json_extract(value, '$.date'),
         json_extract(value, '$.name'), json_extract(value, '$.notes'), 0, 0, 0, ?, ? FROM json_each(?)\`,
       [now, now, JSON.stringify(arguments[0])]);
     return null;`,
    entries,
  );

  await app.visit("/accounts", SYNC);
  await recordCapabilityCalls(app);
  const started = performance.now();
  await confirmSync(app, () => app.click(SYNC));
  const syncMs = performance.now() - started;
  const line = await app.script("return document.querySelector('[data-sync-status]')?.textContent ?? ''");

  const judged = await app.inPage("return dbExec(\"SELECT name, notes, plaid_transaction_id FROM transactions WHERE notes LIKE 'bench|%'\");");
  const bankNames = new Map(feed.map((row) => [row.plaid_transaction_id, row.name]));
  const missedNames = [];
  const tally = { true: 0, false: 0, missed: 0, falseByKind: {}, entriesByKind: {} };
  for (const { notes, plaid_transaction_id: holds } of judged) {
    const [, kind, meant] = notes.split("|");
    tally.entriesByKind[kind] = (tally.entriesByKind[kind] ?? 0) + 1;
    if (kind === "true" && holds === meant) tally.true += 1;
    else if (kind === "true" && holds === null) {
      tally.missed += 1;
      missedNames.push(`"${judged.find((row) => row.notes === notes).name}" for "${bankNames.get(meant)}"`);
    }
    else if (holds !== null) {
      tally.false += 1;
      tally.falseByKind[kind] = (tally.falseByKind[kind] ?? 0) + 1;
    }
  }
  const made = tally.true + tally.false;
  const percent = (part, whole) => (whole ? ((100 * part) / whole).toFixed(1) : "0.0");
  console.log(`bank feed: ${feed.length} rows (${extra} extra purchases today); hand entries: ${entries.length}`);
  for (const [kind, count] of Object.entries(tally.entriesByKind)) console.log(`  ${kind}: ${count} entries`);
  console.log(`sync: ${(syncMs / 1000).toFixed(2)} s; "${line.trim()}"`);
  console.log(`true matches ${tally.true}, false matches ${tally.false}, missed matches ${tally.missed}`);
  for (const [kind, count] of Object.entries(tally.falseByKind)) console.log(`  false: ${kind}: ${count}`);
  if (missedNames.length) console.log(`  missed, for example: ${missedNames.slice(0, 6).join(", ")}`);
  console.log(`false-match rate: ${percent(tally.false, made)}% of the ${made} matches made ` +
    `(${percent(tally.false, feed.length)}% of the bank's rows); missed ${percent(tally.missed, tally.true + tally.missed)}% of the true entries`);

  // Transfer pairs on a long history: 100,000 more rows over four years in
  // the bank's accounts, half of them waiting, some with an opposite side.
  const pairs = await app.inPage(
    `const [{ first, count }] = await dbExec('SELECT MIN(id) AS first, COUNT(*) AS count FROM accounts');
     await dbRun(\`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
       INSERT INTO transactions (account_id, amount, date, name, pending, is_income, untracked, budget_category_id, created_at, updated_at)
       SELECT ? + (i % ?), CASE WHEN i % 50 = 1 THEN -((i - 1) % 9000) / 7.0 ELSE (i % 9000) / 7.0 END,
         date('2023-01-01', '+' || (i % 1460) || ' days'), 'Row ' || i, 0, 0, 0, CASE WHEN i % 50 BETWEEN 20 AND 45 THEN 1 END, '', '' FROM n\`,
       [first, count]);
     const { Paginator } = await import('/js/mvc/paginator.js');
     const { listQuery, readFilters } = await import('/js/mvc/controllers/transactions_controller.js');
     const { addTransferPartners } = await import('/js/mvc/models/transfer_pair.js');
     const time = async (run) => { const start = performance.now(); const out = await run(); return [performance.now() - start, out]; };
     const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
     const read = [], partners = [];
     let offered = 0;
     for (let round = 0; round < 15; round += 1) {
       for (const filters of [{ month: '2025-06' }, { month: '2025-06', unassigned: '1' }]) {
         const paginator = new Paginator(listQuery(readFilters(filters)));
         const [readMs, rows] = await time(() => paginator.next());
         const [pairMs] = await time(() => addTransferPartners(rows));
         read.push(readMs); partners.push(pairMs);
         offered += rows.filter((row) => row.pair_id).length;
       }
     }
     const [{ n }] = await dbExec('SELECT COUNT(*) AS n FROM transactions');
     return { rows: n, readMs: median(read), pairMs: median(partners), offered };`,
  );
  console.log(`transfer pairs on ${pairs.rows.toLocaleString("en-US")} rows: a page of 30 reads in ${pairs.readMs.toFixed(1)} ms, ` +
    `its pairs in ${pairs.pairMs.toFixed(1)} ms (${(pairs.pairMs / pairs.readMs).toFixed(2)}x the page's read; median of 15, a month of the list and of the queue; ` +
    `${pairs.offered} offers seen)`);
} finally {
  await app.quit();
}
