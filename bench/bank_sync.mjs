// Bank sync benchmark: the time "Sync All" takes for 10,000 new transactions
// (100 pages) against the real backend, from the confirmation to the accounts
// page drawn again; then, in the same run, the writes of one page stored one
// record at a time with the model beside the same page in one batch.
//
//   xvfb-run -a node bench/bank_sync.mjs [transactions]
//
// Needs scripts/build (the app and the backend).
import { App } from "../tests/e2e/lib/app.js";
import { connectBank, recordCapabilityCalls, recordedCalls, signIn } from "../tests/e2e/lib/bank_fixtures.js";

const transactions = Number(process.argv[2] ?? 10000);
const MOST_PER_CALL = 1000;
const SYNC = "[data-action='click->plaid-sync#sync']";

const app = await App.start({ backend: true });
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  const user = await signIn(app);
  const { externalId } = await connectBank(app, user);
  const history = (await app.inPage("return dbExec('SELECT COUNT(*) AS n FROM transactions');"))[0].n;
  for (let added = 0; added < transactions; added += MOST_PER_CALL) {
    await app.backend.control("/sandbox/bank/transactions/add", {
      external_id: externalId,
      count: Math.min(MOST_PER_CALL, transactions - added),
    });
  }

  await app.visit("/accounts", SYNC);
  await recordCapabilityCalls(app);
  await app.script("window.__beforeSync = true;");
  await app.click(SYNC);
  await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-confirm-answer=yes]'))"));
  const started = performance.now();
  await app.click("[data-confirm-answer=yes]");
  await app.waitFor(
    () => app.script("return window.__beforeSync === undefined && Boolean(document.querySelector('#accounts-page'))"),
    { timeout: 600000, interval: 250, message: "the sync" },
  );
  const syncMs = performance.now() - started;
  const pages = (await recordedCalls(app)).filter((c) => c.capability === "sync_transactions").length;
  const rows = (await app.inPage("return dbExec('SELECT COUNT(*) AS n FROM transactions');"))[0].n - history;

  // One page of 100 new records, written both ways into the same store.
  const writes = await app.inPage(
    `const { storeSyncPage } = await import('/js/mvc/models/bank_sync_batch.js');
     const { bankTransactionAttrs } = await import('/js/plaid_sync.js');
     const [account] = await dbExec('SELECT id FROM accounts LIMIT 1');
     const page = (prefix) => Array.from({ length: 100 }, (_, i) => ({
       plaidTransactionId: prefix + i,
       attrs: bankTransactionAttrs({ amount: i + 0.5, date: '2026-01-02', name: 'Payee ' + i, merchant_name: 'Shop',
         pending: false, category: ['Shops', 'Books'] }, account.id),
     }));
     const time = async (run) => { const start = performance.now(); await run(); return performance.now() - start; };
     const oneByOne = await time(async () => {
       for (const { plaidTransactionId, attrs } of page('bench-model-')) await m.Transaction.upsertByPlaidId(plaidTransactionId, attrs);
     });
     const batch = await time(() => storeSyncPage({ transactions: page('bench-batch-') }));
     return { oneByOne, batch };`,
  );

  console.log(`sync of ${rows} new transactions in ${pages} pages: ${(syncMs / 1000).toFixed(2)} s end to end ` +
    `(${(syncMs / pages).toFixed(0)} ms a page)`);
  console.log(`one page of 100 new records: one by one ${writes.oneByOne.toFixed(0)} ms, ` +
    `one batch ${writes.batch.toFixed(0)} ms, ratio ${(writes.oneByOne / writes.batch).toFixed(1)}x`);
} finally {
  await app.quit();
}
