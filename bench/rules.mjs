// Merchant rules benchmark: "Apply to unassigned" with 200 rules over 10,000
// waiting transactions spread over twelve months, in the real app, beside the
// same assignments written one statement per row (timed on a sample), the
// undo and redo of that application (Ctrl+Z's path through the bridge), and
// the rules page drawn with every rule's match count.
//
//   xvfb-run -a node bench/rules.mjs [transactions] [rules]
//
// Run after scripts/build. Prints the figures and the ratio of the two ways.
import { App } from "../tests/e2e/lib/app.js";

const TRANSACTIONS = Number(process.argv[2] ?? 10000);
const RULES = Number(process.argv[3] ?? 200);
const ROW_BY_ROW_SAMPLE = 500;
const MONTHS = Array.from({ length: 12 }, (_, i) => `2026-${String(i + 1).padStart(2, "0")}`);
const CATEGORIES_PER_MONTH = 40;

// Runs through App.inPage, which provides m (the models), dbExec, dbRun and args.
// Twelve budgets of 40 categories in four groups; rules over the first
// month's categories; transactions whose merchants most rules match, some of
// them by two patterns of different length.
const BUILD_STORE = `
  const [months, perMonth, ruleCount, transactionCount] = args;
  for (const table of ['transactions', 'transaction_splits', 'budget_categories', 'category_groups', 'budgets', 'merchant_rules']) {
    await dbRun('DELETE FROM ' + table);
  }
  const account = await m.Account.findOrCreateCash();
  const groups = [];
  for (let g = 0; g < 4; g++) groups.push((await m.CategoryGroup.create({ name: 'Group ' + g, position: g })).id);
  const categories = [];
  for (const month of months) {
    const budget = await m.Budget.findOrCreateForMonth(month, 1);
    const rows = Array.from({ length: perMonth }, (_, c) => [budget.id, groups[c % 4], 'Category ' + c]);
    await dbRun(\`INSERT INTO budget_categories (budget_id, category_group_id, name, planned_amount)
      SELECT value ->> 0, value ->> 1, value ->> 2, 0 FROM json_each(?)\`, [JSON.stringify(rows)]);
  }
  const first = await dbExec('SELECT id FROM budget_categories WHERE budget_id = (SELECT MIN(id) FROM budgets) ORDER BY id');
  const rules = Array.from({ length: ruleCount }, (_, r) => [
    r % 2 ? 'shop ' + r : 'Shop ' + r + ' Outlet', first[r % first.length].id]);
  await dbRun(\`INSERT INTO merchant_rules (user_id, budget_category_id, pattern, created_at, updated_at)
    SELECT 1, value ->> 1, value ->> 0, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM json_each(?)\`,
    [JSON.stringify(rules)]);
  const rows = Array.from({ length: transactionCount }, (_, i) => {
    const day = String((i % 28) + 1).padStart(2, '0');
    const merchant = i % 10 === 9 ? 'Unknown Vendor ' + i : 'SHOP ' + (i % (ruleCount + 20)) + ' OUTLET #' + (i % 97);
    return [merchant, 'POS ' + i, months[i % months.length] + '-' + day, (i % 5000) / 100 + 1];
  });
  await dbRun(\`INSERT INTO transactions (account_id, merchant_name, name, date, amount, pending, is_income, untracked)
    SELECT ?, value ->> 0, value ->> 1, value ->> 2, value ->> 3, 0, 0, 0 FROM json_each(?)\`,
    [account.id, JSON.stringify(rows)]);
  return (await dbExec('SELECT COUNT(*) AS n FROM transactions'))[0].n;`;

const APPLY = `
  const began = performance.now();
  const assigned = await m.MerchantRule.applyToUnassigned();
  return { ms: performance.now() - began, assigned };`;

// The same decisions, each written as its own UPDATE through the record base.
const ROW_BY_ROW = `
  const [sample] = args;
  const rows = await dbExec('SELECT id, budget_category_id FROM transactions WHERE budget_category_id IS NOT NULL ORDER BY id LIMIT ?', [sample]);
  await dbRun('UPDATE transactions SET budget_category_id = NULL');
  const began = performance.now();
  for (const row of rows) await m.Transaction.update(row.id, { budget_category_id: row.budget_category_id });
  return { ms: performance.now() - began, rows: rows.length };`;

// The newest step of the history (the application) taken back, then brought again.
const UNDO_REDO = `
  const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');
  const { DB_URL } = await import('/js/db-shell.js');
  const db = SqlDatabase.get(DB_URL);
  const assigned = 'SELECT COUNT(*) AS n FROM transactions WHERE budget_category_id IS NOT NULL';
  let began = performance.now();
  const undone = await db.undo();
  const undoMs = performance.now() - began;
  const [{ n: afterUndo }] = await dbExec(assigned);
  began = performance.now();
  const redone = await db.redo();
  const redoMs = performance.now() - began;
  const [{ n: afterRedo }] = await dbExec(assigned);
  return { undoMs, redoMs, outcomes: undone.outcome + ', ' + redone.outcome, afterUndo, afterRedo };`;

const app = await App.start();
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content .sk-page-header'))"), { message: "the start page" });
  const stored = await app.inPage(BUILD_STORE, MONTHS, CATEGORIES_PER_MONTH, RULES, TRANSACTIONS);

  const apply = await app.inPage(APPLY);
  await app.inPage("await dbRun('UPDATE transactions SET budget_category_id = NULL'); return null;");
  const again = await app.inPage(APPLY);
  const history = await app.inPage(UNDO_REDO);
  const rowByRow = await app.inPage(ROW_BY_ROW, ROW_BY_ROW_SAMPLE);
  const rowByRowEstimate = (rowByRow.ms / rowByRow.rows) * again.assigned;

  const pageBegan = Date.now();
  await app.visit("/rules", "#rules-list");
  const pageMs = Date.now() - pageBegan;

  const fmt = (ms) => `${Math.round(ms)} ms`;
  console.log(`store: ${stored} transactions waiting, ${RULES} rules, ${MONTHS.length} months of ${CATEGORIES_PER_MONTH} categories`);
  console.log(`Apply to unassigned (first run):  ${fmt(apply.ms)}, ${apply.assigned} assigned`);
  console.log(`Apply to unassigned (second run): ${fmt(again.ms)}, ${again.assigned} assigned`);
  console.log(`undo of that application: ${fmt(history.undoMs)} (${history.afterUndo} left assigned); ` +
    `redo: ${fmt(history.redoMs)} (${history.afterRedo} assigned); ${history.outcomes}`);
  console.log(`row by row (${rowByRow.rows} rows timed): ${fmt(rowByRow.ms)}, about ${fmt(rowByRowEstimate)} for ${again.assigned}`);
  console.log(`row by row / batched: ${(rowByRowEstimate / again.ms).toFixed(1)}x`);
  console.log(`rules page with ${RULES} rules and their match counts: ${fmt(pageMs)}`);
} finally {
  await app.quit();
}
