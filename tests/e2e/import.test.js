import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ROOT } from "./lib/app.js";
import { budgetWithCategories, clearStore, go, inPage, rowTitles, startApp } from "./transactions_helpers.js";

const FIXTURES = join(ROOT, "tests/e2e/fixtures/import");

// Every imported row, as stored, in the order stored.
const STORED_ROWS = `SELECT t.date, t.name, t.merchant_name, t.notes, t.amount, t.pending, t.is_income, t.untracked,
  t.plaid_transaction_id, t.budget_category_id, t.deleted_at
FROM transactions t WHERE t.account_id = ? ORDER BY t.id`;
const ROW_FIELDS = ["date", "name", "merchant_name", "notes", "amount"];

// The expected account and rows of each fixture imported into a new account with the choices the page
// made, and what the preview says of the statement's own balance (a card's is what is owed).
const FIXTURE_CASES = [
  {
    file: "signed_amounts.csv",
    account: { name: "signed_amounts", institution_name: "Imported", account_type: "depository", mask: null, current_balance: 1957.83, balance_date: "2024-03-15" },
    balance: "Statement balance $1,957.83 on Mar 15, 2024",
    rows: [
      ["2024-03-15", "CORNER MARKET, INC.", null, null, 42.17],
      ["2024-03-14", "PAYROLL ACME CORP", null, null, -2500],
      ["2024-03-12", "COFFEE BAR", null, null, 4.5],
      ["2024-03-12", "COFFEE BAR", null, null, 4.5],
      ["2024-03-02", "CITY WATER UTILITY", null, null, 61.03],
    ],
  },
  {
    file: "debit_credit_dmy.csv",
    account: { name: "debit_credit_dmy", institution_name: "Imported", account_type: "depository", mask: null, current_balance: 1892.59, balance_date: "2024-03-28" },
    balance: "Statement balance $1,892.59 on Mar 28, 2024",
    rows: [
      ["2024-03-01", "TESCO STORES 2231", null, null, 23.4],
      ["2024-03-05", "SALARY NORTHWIND LTD", null, null, -1850],
      ["2024-03-13", "RENT MARCH", null, null, 950],
      ["2024-03-28", "REFUND ARGOS", null, null, -15.99],
    ],
  },
  {
    file: "decimal_comma_bom.csv",
    account: { name: "decimal_comma_bom", institution_name: "Imported", account_type: "depository", mask: null, current_balance: null, balance_date: null },
    balance: null,
    rows: [
      ["2024-04-02", "Brötchen", "Bäckerei Müller", null, 3.8],
      ["2024-04-15", "Gehalt April", "Arbeitgeber GmbH", null, -2345.67],
      ["2024-04-30", "Strom", "Stadtwerke", null, 1020],
    ],
  },
  {
    file: "bank_sgml.ofx",
    account: { name: "Checking ••6789", institution_name: "First Prairie Bank", account_type: "depository", mask: "6789", current_balance: 2865.01, balance_date: "2024-03-15" },
    balance: "Statement balance $2,865.01 on Mar 15, 2024",
    rows: [
      ["2024-03-02", "GREEN GROCER", null, "POS PURCHASE", 25],
      ["2024-03-05", "ACME PAYROLL", null, null, -1200],
      ["2024-03-10", "Check 1042", null, null, 300],
      ["2024-03-14", "SMITH & SONS HARDWARE", null, null, 9.99],
    ],
  },
  {
    file: "credit_card.ofx",
    account: { name: "Credit card ••4321", institution_name: "Harbor Card Services", account_type: "credit", mask: "4321", current_balance: 839.4, balance_date: "2024-03-31" },
    balance: "Statement balance $839.40 owed on Mar 31, 2024",
    rows: [
      ["2024-03-03", "ROADSIDE DINER", null, "Dining", 89.4],
      ["2024-03-11", "FLIGHTS <ONLINE>", null, null, 1250],
      ["2024-03-25", "PAYMENT THANK YOU", null, null, -500],
    ],
  },
  {
    file: "savings.qfx",
    account: { name: "Savings ••3210", institution_name: "Maple Credit Union", account_type: "depository", mask: "3210", current_balance: 4103.21, balance_date: "2024-01-31" },
    balance: "Statement balance $4,103.21 on Jan 31, 2024",
    rows: [
      ["2024-01-31", "Dividend earned", null, null, -3.21],
      ["2024-01-15", "Transfer to checking", null, "Online banking transfer", 100],
    ],
  },
];

describe("statement import", () => {
  let app;
  let scratch;
  before(async () => {
    app = await startApp();
    await app.resize(1200, 800);
    // The start page draws late on a busy machine; it must not replace the import page.
    await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content .sk-page-header'))"), { message: "the start page" });
    scratch = mkdtempSync(join(tmpdir(), "tallyfern-import-files-"));
  });
  after(async () => {
    await app?.quit();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });
  beforeEach(() => clearStore(app));

  const text = (css) => app.script("return document.querySelector(arguments[0])?.textContent.trim() ?? null", css);
  const has = (css) => app.script("return Boolean(document.querySelector(arguments[0]))", css);

  // Opens the page, picks the file and waits until it was read (or refused).
  async function choose(path) {
    await go(app, "/imports/new", "#import-file");
    await (await app.find("#import-file")).sendKeys(path);
    await app.waitFor(
      () => app.script(`return Boolean(document.querySelector('#import-count, #import-waiting')) ||
        document.getElementById('import-error').textContent !== ''`),
      { message: `${path} read` },
    );
  }
  const chooseFixture = (name) => choose(join(FIXTURES, name));

  // Changes a choice as the user would, and waits for the page to draw it.
  async function set(name, value) {
    await app.script(`document.getElementById('import-details').insertAdjacentHTML('beforeend', '<i id="e2e-stale"></i>');
      const field = document.querySelector('#import-details [name="' + arguments[0] + '"]');
      if (field.type === 'checkbox') field.checked = arguments[1]; else field.value = arguments[1];
      field.dispatchEvent(new Event('change', { bubbles: true }));`, name, value);
    await app.waitFor(() => app.script("return !document.getElementById('e2e-stale') && Boolean(document.querySelector('#import-preview, #import-waiting, #import-nothing-new'))"),
      { message: `${name} = ${value} drawn` });
  }

  async function importNow() {
    await app.click("#import-submit");
    await app.waitFor(() => app.script("return Boolean(document.getElementById('import-result')) || document.getElementById('import-status')?.textContent !== ''"),
      { message: "the import" });
    return text("#import-result, #import-status");
  }

  const preview = async () => ({
    count: await text("#import-count"),
    known: await text("#import-known"),
    button: await text("#import-submit"),
    enabled: await app.script("return document.getElementById('import-submit')?.disabled === false"),
  });
  const storedRows = (accountId) => inPage(app, "return dbExec(args[0], [args[1]]);", STORED_ROWS, accountId);
  const brief = (rows) => rows.map((row) => ROW_FIELDS.map((field) => row[field]));
  const accounts = () =>
    inPage(app, `return dbExec('SELECT a.id, a.name, a.mask, a.account_type, a.current_balance, a.balance_date, a.plaid_account_id, i.institution_name, i.proxy_external_id, i.institution_id FROM accounts a JOIN plaid_items i ON i.id = a.plaid_item_id ORDER BY a.id');`);
  const counts = () =>
    inPage(app, `const n = async (table) => (await dbExec('SELECT COUNT(*) AS n FROM ' + table))[0].n;
      return { transactions: await n('transactions'), accounts: await n('accounts'), items: await n('plaid_items') };`);

  test("each fixture is read, previewed and imported into a new account with exactly its rows", async () => {
    for (const { file, account, balance, rows } of FIXTURE_CASES) {
      await clearStore(app);
      await chooseFixture(file);
      assert.equal(await text("#import-error"), "", file);
      assert.deepEqual(await preview(), {
        count: `${rows.length} transactions`,
        known: null,
        button: `Import ${rows.length} transactions`,
        enabled: true,
      }, file);
      assert.equal(await text("#import-statement-balance"), balance, file);
      const result = await importNow();
      const [stored] = await accounts();
      assert.equal(result, `Imported ${rows.length} transactions into ${account.institution_name} · ${account.name}.`, file);
      assert.deepEqual(
        { name: stored.name, institution_name: stored.institution_name, account_type: stored.account_type, mask: stored.mask,
          current_balance: stored.current_balance, balance_date: stored.balance_date },
        account, file);
      assert.equal(stored.proxy_external_id, null, `${file}: never synced`);
      const saved = await storedRows(stored.id);
      assert.deepEqual(brief(saved), rows, file);
      for (const row of saved) {
        assert.deepEqual([row.pending, row.is_income, row.untracked, row.plaid_transaction_id, row.budget_category_id, row.deleted_at],
          [0, 0, 0, null, null, null], file);
      }
    }
  });

  test("a statement imported again goes back to the account that holds its rows and adds nothing; a later one adds only its new rows", async () => {
    // [first file, later file, rows the later one adds, rows it shares, the account as the page names it]
    const cases = [
      ["signed_amounts.csv", "signed_amounts_later.csv", [["2024-03-20", "BOOK NOOK", null, null, 18.99]], 4, "Imported · signed_amounts"],
      ["bank_sgml.ofx", "bank_sgml_later.ofx", [["2024-03-22", "GAS & GO", null, null, 54.3]], 2, "First Prairie Bank · Checking ••6789"],
    ];
    for (const [first, later, added, shared, label] of cases) {
      await clearStore(app);
      await chooseFixture(first);
      await importNow();
      const [{ id }] = await accounts();
      const before = brief(await storedRows(id));

      await chooseFixture(first);
      assert.equal(await app.script("return document.getElementById('import-account').value"), String(id), first);
      assert.deepEqual(await preview(), {
        count: `${before.length} transactions`,
        known: `${before.length} of ${before.length} rows are already in ${label}.`,
        button: "Import 0 transactions",
        enabled: false,
      }, first);
      assert.equal(await text("#import-nothing-new"), "Nothing new will be added: the account holds every row already.");

      await chooseFixture(later);
      assert.equal(await app.script("return document.getElementById('import-account').value"), String(id), later);
      assert.deepEqual(await preview(), {
        count: `${shared + added.length} transactions`,
        known: `${shared} of ${shared + added.length} rows are already in ${label}.`,
        button: `Import ${added.length} transaction`,
        enabled: true,
      }, later);
      const result = await importNow();
      assert.match(result, new RegExp(`^Imported 1 transaction into .* ${shared} were already there and left out\\.$`), later);
      assert.deepEqual(brief(await storedRows(id)), [...before, ...added], later);
      assert.equal((await accounts()).length, 1, "no second account");
    }
  });

  test("a new account for rows another account holds is asked about first; Cancel stores nothing", async () => {
    // The account card and the preview below it, at both window sizes.
    const shots = async (name) => {
      for (const [width, height] of [[1200, 800], [700, 500]]) {
        await app.resize(width, height);
        await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
        assert.equal(await app.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth"), 0,
          `${name} ${width}: nothing wider than the window`);
        await app.script("document.getElementById('import-account').closest('.sk-card').scrollIntoView()");
        await app.windowShot(`${name}-${width}`);
      }
      await app.resize(1200, 800);
    };
    await chooseFixture("signed_amounts.csv");
    await importNow();
    const [{ id }] = await accounts();
    // The account's name is the user's text and reaches the page as text.
    await inPage(app, "await dbRun('UPDATE accounts SET name = ? WHERE id = ?', args); return null;", "<b>Joint</b> & Co", id);
    const stored = await counts();

    await chooseFixture("signed_amounts.csv");
    assert.equal(await app.script("return document.getElementById('import-account').value"), String(id));
    assert.equal(await text("#import-known"), "5 of 5 rows are already in Imported · <b>Joint</b> & Co.");
    assert.equal(await has("#import-known b"), false);
    await shots("import-again");
    await set("account", "new");
    assert.deepEqual(await preview(), {
      count: "5 transactions",
      known: "5 of 5 rows are already in Imported · <b>Joint</b> & Co. A new account would hold them a second time.",
      button: "Import 5 transactions",
      enabled: true,
    });
    await shots("import-again-new");

    const question = '5 of 5 rows in this file are already in Imported · <b>Joint</b> & Co.\n\nCreate the new account "signed_amounts" with all 5 rows anyway?';
    await app.click("#import-submit");
    assert.equal((await app.dialog()).message, question);
    await app.answerDialog("cancel");
    await app.waitFor(async () => (await app.openDialogs()).length === 0, { message: "the dialog closed" });
    assert.deepEqual(await counts(), stored, "nothing stored on Cancel");
    const afterCancel = await preview();
    assert.deepEqual([afterCancel.button, afterCancel.enabled, await text("#import-status")], ["Import 5 transactions", true, ""]);

    await app.click("#import-submit");
    assert.equal((await app.dialog()).message, question);
    await app.answerDialog("ok");
    await app.waitFor(() => has("#import-result"), { message: "the import" });
    assert.equal(await text("#import-result"), "Imported 5 transactions into Imported · signed_amounts.");
    assert.deepEqual(await counts(), { ...stored, transactions: stored.transactions + 5, accounts: stored.accounts + 1 });
  });

  test("an OFX statement imported into an account of the user's choosing goes back there next time", async () => {
    await chooseFixture("signed_amounts.csv");
    await importNow();
    const [{ id }] = await accounts();
    await chooseFixture("bank_sgml.ofx");
    assert.equal(await app.script("return document.getElementById('import-account').value"), "new", "no account holds it yet");
    await set("account", String(id));
    assert.equal(await text("#import-known"), "0 of 4 rows are already in Imported · signed_amounts.");
    await importNow();

    await chooseFixture("bank_sgml_later.ofx");
    assert.equal(await app.script("return document.getElementById('import-account').value"), String(id));
    assert.deepEqual(await preview(), {
      count: "3 transactions",
      known: "2 of 3 rows are already in Imported · signed_amounts.",
      button: "Import 1 transaction",
      enabled: true,
    });
  });

  test("the preview signs amounts as the transaction list does: money in with a plus, money out with a minus", async () => {
    // [file, the preview's rows as [name, amount]]
    const cases = [
      ["signed_amounts.csv", [["CORNER MARKET, INC.", "-$42.17"], ["PAYROLL ACME CORP", "+$2,500.00"], ["COFFEE BAR", "-$4.50"],
        ["COFFEE BAR", "-$4.50"], ["CITY WATER UTILITY", "-$61.03"]]],
      ["credit_card.ofx", [["ROADSIDE DINER", "-$89.40"], ["FLIGHTS <ONLINE>", "-$1,250.00"], ["PAYMENT THANK YOU", "+$500.00"]]],
    ];
    const pairs = (row, name, amount) => app.script(`return [...document.querySelectorAll(arguments[0])]
      .map((row) => [row.querySelector(arguments[1]).textContent.trim(), row.querySelector(arguments[2]).textContent.trim()])`, row, name, amount);
    for (const [file, expected] of cases) {
      await clearStore(app);
      await chooseFixture(file);
      assert.deepEqual(await pairs("#import-preview tbody tr", "td:nth-child(2) span", "td:nth-child(3)"), expected, file);
      assert.deepEqual(
        await app.script("return [...document.querySelectorAll('#import-preview tbody td:nth-child(3) span')].map((e) => e.classList.contains('text-green-700'))"),
        expected.map(([, amount]) => amount.startsWith("+")), `${file}: money in is green`);
      await importNow();
      await go(app, "/transactions", "#transactions-list .tx-row");
      assert.deepEqual((await pairs("#transactions-list .tx-row", ".truncate", ".tx-amount")).sort(), [...expected].sort(), `${file}: as the list shows them`);
    }
  });

  test("a statement's balance replaces the stored one unless it is older; rows dated after it move the balance shown", async () => {
    const statement = (asOf, balance, [date, amount, fitId]) =>
      "OFXHEADER:100\n\n<OFX><SIGNONMSGSRSV1><SONRS><FI><ORG>First Prairie Bank</FI></SONRS></SIGNONMSGSRSV1>" +
      "<BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>071000013<ACCTID>000123456789<ACCTTYPE>CHECKING</BANKACCTFROM>" +
      `<BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>${date}<TRNAMT>${amount}<FITID>${fitId}<NAME>ROW ${fitId}</STMTTRN></BANKTRANLIST>` +
      `<LEDGERBAL><BALAMT>${balance}<DTASOF>${asOf}</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`;
    await chooseFixture("bank_sgml.ofx");
    await importNow();
    const [{ id }] = await accounts();
    const balance = async () => {
      const [stored] = await accounts();
      const [listed] = await inPage(app, "return m.Account.withBalances();");
      return [stored.current_balance, stored.balance_date, listed.balance];
    };
    assert.deepEqual(await balance(), [2865.01, "2024-03-15", 2865.01]);

    // [file, balance date, balance, its one row, stored balance and date, balance shown]
    const cases = [
      ["older.ofx", "20240301", "100.00", ["20240228", "-20.00", "OLD1"], [2865.01, "2024-03-15", 2865.01]],
      ["a row after.ofx", "20240310", "500.00", ["20240320", "-15.00", "AFTER1"], [2865.01, "2024-03-15", 2850.01]],
      ["same day.ofx", "20240315", "2800.00", ["20240315", "-65.01", "SAME1"], [2800, "2024-03-15", 2785]],
      ["later.ofx", "20240331", "3000.00", ["20240330", "-5.00", "LATER1"], [3000, "2024-03-31", 3000]],
    ];
    for (const [file, asOf, amount, row, expected] of cases) {
      const path = join(scratch, file);
      writeFileSync(path, statement(asOf, amount, row));
      await choose(path);
      assert.equal(await app.script("return document.getElementById('import-account').value"), String(id), file);
      assert.match(await importNow(), /^Imported 1 transaction/, file);
      assert.deepEqual(await balance(), expected, file);
    }
  });

  test("dates that fit two orders are asked about, and read as the user answers", async () => {
    await chooseFixture("ambiguous_dates.csv");
    assert.equal(await text("#import-date-question"), "The dates in this file could be month/day/year or day/month/year. Which is it?");
    assert.equal(await text("#import-waiting"), "Choose how the dates are written.");
    assert.equal(await has("#import-submit"), false);
    await set("dateOrder", "dmy");
    assert.equal(await has("#import-date-question"), false);
    assert.equal(await text("#import-range"), "Feb 1, 2024 – Jun 5, 2024");
    await importNow();
    const [{ id }] = await accounts();
    assert.deepEqual((await storedRows(id)).map((row) => [row.date, row.name]), [
      ["2024-02-01", "LIBRARY FINE"],
      ["2024-04-03", "BIKE SHOP"],
      ["2024-06-05", "TAX REFUND"],
    ]);
  });

  test("rows that cannot be read are listed by number and skipped only once the user agrees", async () => {
    await chooseFixture("bad_rows.csv");
    assert.equal(await app.script("return [...document.querySelectorAll('#import-problems li')].map((li) => li.textContent)").then((items) => items.join("\n")),
      ['Row 3: the amount "abc" cannot be read', 'Row 4: the date "2024-05-31x" cannot be read',
        'Row 5: the date "2024-02-30" cannot be read', 'Row 7: the date "Total" cannot be read'].join("\n"));
    assert.deepEqual(await preview(), { count: "2 transactions", known: null, button: "Import 2 transactions", enabled: false });
    await set("skipProblems", true);
    assert.equal((await preview()).enabled, true);
    assert.equal(await importNow(), "Imported 2 transactions into Imported · bad_rows. 4 unreadable rows were skipped.");
    const [{ id }] = await accounts();
    assert.deepEqual(brief(await storedRows(id)), [
      ["2024-05-01", "FARMERS MARKET", null, null, 12],
      ["2024-05-04", "BAKERY", null, null, 6.25],
    ]);
  });

  test("files that hold no statement are refused with a message, and the store stays as it was", async () => {
    await chooseFixture("signed_amounts.csv");
    await importNow();
    const before = await counts();
    const huge = join(scratch, "everything.csv");
    writeFileSync(huge, Buffer.alloc(50 * 1024 * 1024, "2024-01-01,X,-1\n"));
    const image = join(scratch, "statement.csv");
    writeFileSync(image, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0, 0, 1, 0]));
    // [file, message]
    const cases = [
      [join(FIXTURES, "empty.csv"), "The file is empty."],
      [join(FIXTURES, "letter.txt"), "This file is neither CSV nor OFX/QFX: its lines are not split into columns."],
      [image, "This file is neither CSV nor OFX/QFX: it is not text. Export the statement from your bank as CSV, OFX or QFX."],
      [join(FIXTURES, "no_amount.csv"), "This CSV file has no column of amounts beside its dates. A statement needs a date, a description and an amount on each row."],
      [huge, "This file is 50 MB; statements up to 5 MB can be imported. Export a shorter period from your bank."],
    ];
    for (const [path, message] of cases) {
      await choose(path);
      assert.equal(await text("#import-error"), message, path);
      assert.equal(await has("#import-submit"), false, path);
    }
    assert.deepEqual(await counts(), before);
  });

  test("an import that fails half way stores nothing, not even its new account, and can be tried again", async () => {
    await inPage(app, `await dbRun("CREATE TRIGGER e2e_fail BEFORE INSERT ON transactions WHEN NEW.name = 'CITY WATER UTILITY' BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
      return null;`);
    try {
      await chooseFixture("signed_amounts.csv");
      assert.equal(await importNow(), "The import failed, and nothing was imported: disk is full");
      assert.deepEqual(await counts(), { transactions: 0, accounts: 0, items: 0 });
      assert.deepEqual(await preview(), { count: "5 transactions", known: null, button: "Import 5 transactions", enabled: true });
    } finally {
      await inPage(app, "await dbRun('DROP TRIGGER e2e_fail'); return null;");
    }
    assert.match(await importNow(), /^Imported 5 transactions/);
    assert.deepEqual(await counts(), { transactions: 5, accounts: 1, items: 1 });
  });

  test("imported rows are plain transactions: listed, unassigned, counted in spending, never removed as bank duplicates", async () => {
    const { Coffee } = await budgetWithCategories(app, "2024-03", ["Coffee"]);
    await chooseFixture("signed_amounts.csv");
    await importNow();
    const [{ id }] = await accounts();

    await go(app, "/transactions");
    assert.deepEqual(await rowTitles(app), ["CORNER MARKET, INC.", "PAYROLL ACME CORP", "COFFEE BAR", "COFFEE BAR", "CITY WATER UTILITY"]);
    assert.equal(await text(".sk-badge-link"), "5 unassigned");
    assert.equal(await has('[data-controller="plaid-sync"]'), false, "an import connection is never synced");
    assert.equal(await text('#main-content a[data-navigate="/imports/new"]'), "Import");

    const spent = await inPage(app, `
      const rows = await dbExec("SELECT id FROM transactions WHERE name = 'COFFEE BAR' ORDER BY id");
      for (const { id } of rows) await m.Transaction.update(id, { budget_category_id: args[0] });
      await m.Transaction.deduplicateByNaturalKey();
      return { spent: await m.BudgetCategory.spentAmount(args[0]), unassigned: (await m.Transaction.unassigned()).length };`, Coffee);
    assert.deepEqual(spent, { spent: 9, unassigned: 3 });
    assert.equal((await storedRows(id)).length, 5, "both identical purchases stay");
  });

  test("the page fits 1200 × 800 and 700 × 500 and shows text from the file as text", async () => {
    const hostile = join(scratch, `<b>hostile<b> & "q".csv`);
    writeFileSync(hostile, 'Date,Description,Amount\n2024-06-01,"<img src=x onerror=alert(1)>",-1\n2024-06-02,Tea,x\n');
    await choose(hostile);
    assert.equal(await text("#import-file-name"), `<b>hostile<b> & "q".csv`);
    assert.equal(await has("#import-preview img, #import-problems img, #import-source b"), false);
    assert.equal(await text("#import-preview tbody td:nth-child(2) span"), "<img src=x onerror=alert(1)>");

    await chooseFixture("bad_rows.csv");
    // 800: the navigation row is at its tightest just above the menu button's widths.
    for (const [width, height] of [[1200, 800], [800, 600], [700, 500]]) {
      await app.resize(width, height);
      await app.waitFor(async () => (await app.innerSize()).width <= width, { message: `${width} wide` });
      const overflow = await app.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth");
      assert.equal(overflow, 0, `${width}: nothing wider than the window`);
      await app.script("window.scrollTo(0, 0)");
      await app.windowShot(`import-columns-${width}`);
      await app.script("document.getElementById('import-problems').scrollIntoView()");
      await app.windowShot(`import-preview-${width}`);
    }
    await app.resize(1200, 800);
  });
});
