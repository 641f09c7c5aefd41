// Statement import: the user picks a CSV, OFX or QFX file, checks how it was
// read, chooses the account, and imports. Reading happens in the statements
// modules and storing in the statement import model; this page holds the
// user's choices and draws them.

import { ApplicationController } from "./application_controller.js";
import { Account } from "../models/index.js";
import { IMPORTED_ACCOUNT_PREFIX, importKeyHolders, importStatement } from "../models/statement_import.js";
import { readStatementFile, sizeProblem } from "../../statements/read_file.js";
import { guessMapping } from "../../statements/csv.js";
import { detectDateOrder } from "../../statements/dates.js";
import { statementBalance } from "../../statements/statement_balance.js";
import { isDebt } from "../account_figures.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { backupBeforeStatementImport } from "../../backups/triggers.js";
import {
  importSummary,
  mappingProblem,
  mostHolding,
  newAccountDefaults,
  statementRows,
  suggestedAccountId,
} from "../../statements/import_plan.js";
import * as views from "../views/imports/new.js";
import { counted, newStep } from "../../history/step.js";

const COLUMN_FIELDS = new Set(["date", "description", "amount", "debit", "credit", "payee", "memo", "balance"]);
const CHOICE_FIELDS = new Set(["mode", "dateOrder", "decimalMark", "moneyOut"]);

export class ImportsController extends ApplicationController {
  async new() {
    this.render(views.importPage());
    this.session = null;
    // Each read and each redraw takes a number; an answer that arrives after
    // a newer one started is dropped.
    this.reading = 0;
    this.drawing = 0;
    this._bindPage();
  }

  // Internal

  _bindPage() {
    const input = document.getElementById("import-file");
    document.getElementById("import-choose").addEventListener("click", () => input.click());
    input.addEventListener("change", () => this._readFile(input.files[0]));
    const details = document.getElementById("import-details");
    details.addEventListener("change", (event) => this._choose(event.target));
    details.addEventListener("input", (event) => this._type(event.target));
    details.addEventListener("click", (event) => {
      if (event.target.closest("#import-submit")) this._import();
    });
  }

  async _readFile(file) {
    if (!file) return;
    const reading = ++this.reading;
    this.session = null;
    document.getElementById("import-file-name").textContent = file.name;
    this._showError("");
    this._details(`<p class="text-sm text-gray-600">Reading…</p>`);
    const tooLarge = sizeProblem(file.size);
    if (tooLarge) {
      this._details("");
      return this._showError(tooLarge);
    }
    try {
      const read = readStatementFile(new Uint8Array(await file.arrayBuffer()));
      await nextTask();
      const accounts = await Account.all();
      if (reading !== this.reading) return;
      this.session = startSession(read, file.name, accounts);
      // Reading, guessing the columns and reading the rows run in separate
      // tasks, so the page can draw in between.
      await nextTask();
      if (reading !== this.reading) return;
      await this._redraw();
    } catch (error) {
      if (reading !== this.reading) return;
      this._details("");
      this._showError(messageOf(error));
    }
  }

  _choose(target) {
    const session = this.session;
    if (!session || !target.name) return;
    const { name, value } = target;
    if (COLUMN_FIELDS.has(name)) {
      session.mapping[name] = value === "" ? null : Number(value);
      if (name === "date") redetectDateOrder(session);
    } else if (CHOICE_FIELDS.has(name)) {
      session.mapping[name] = value || null;
    } else if (name === "statement") {
      session.statementIndex = Number(value);
      startStatement(session);
    } else if (name === "account") {
      session.account = value;
      session.accountChosen = true;
    } else if (name === "accountKind") {
      session.newAccount.kind = value;
    } else if (name === "skipProblems") {
      session.skipProblems = target.checked;
    } else {
      return;
    }
    this._redraw().catch((error) => this._showError(messageOf(error)));
  }

  // Typing in a text field changes the choice without a redraw, which would take the focus away.
  _type(target) {
    if (!this.session) return;
    if (target.name === "accountName") this.session.newAccount.name = target.value;
    if (target.name === "institution") this.session.newAccount.institution = target.value;
  }

  async _redraw() {
    const drawing = ++this.drawing;
    const session = this.session;
    const problem = session.mapping ? mappingProblem(session.mapping) : null;
    let rows = null;
    let holders = new Map();
    if (!problem) {
      rows = statementRows(session.read, session);
      holders = await importKeyHolders(rows.transactions.map((t) => t.importKey));
    }
    if (drawing !== this.drawing || session !== this.session) return;
    const holder = mostHolding(session.accounts, holders);
    // Until the user picks an account, the rows go where they went before.
    if (!session.accountChosen) {
      const { read, accounts, statementIndex } = session;
      const suggested = suggestedAccountId(read, accounts, holder, { statementIndex, importedPrefix: IMPORTED_ACCOUNT_PREFIX });
      session.account = suggested === null ? "new" : String(suggested);
    }
    const debt = isDebt(targetKind(session));
    const balance = rows ? statementBalance(session.read, session, debt) : null;
    const known = session.account === "new" ? new Set() : (holders.get(Number(session.account)) ?? new Set());
    const summary = rows ? importSummary(rows.transactions, known) : null;
    session.plan = { rows, summary, balance, holder };
    this._details(
      views.importDetails({ session, accounts: session.accounts, mappingProblem: problem, rows, summary, balance, debt, holder }),
    );
  }

  async _import() {
    const session = this.session;
    const { rows, summary, balance, holder } = session?.plan ?? {};
    if (!summary || this.importing) return;
    const skipped = rows.problems.length;
    if (summary.fresh.length === 0 || (skipped > 0 && !session.skipProblems)) return;
    const newAccount = session.account === "new" ? accountToCreate(session) : null;
    if (newAccount && !newAccount.name) return this._status("Give the new account a name.");

    const button = document.getElementById("import-submit");
    const label = button.textContent;
    this.importing = true;
    this._status("");
    try {
      // Rows that already sit in an account would be there twice.
      const duplicates = newAccount && holder;
      if (duplicates && !(await confirmDialog(duplicateQuestion(holder, summary.count, newAccount)))) return;
      if (session !== this.session) return;
      button.disabled = true;
      button.textContent = "Importing…";
      await backupBeforeStatementImport();
      const result = await importStatement({
        accountId: newAccount ? null : Number(session.account),
        newAccount,
        transactions: summary.fresh,
        balance,
        step: newStep(`import ${counted(summary.fresh.length, "transaction")} from ${session.fileName}`),
      });
      const account = await Account.find(result.accountId);
      if (session !== this.session) return;
      this.session = null;
      this._details(
        views.importResult({
          accountId: result.accountId,
          accountLabel: account ? views.accountLabel(account) : "",
          added: result.added,
          matched: result.matched,
          assigned: result.assigned,
          known: summary.known + (summary.fresh.length - result.added - result.matched),
          skipped,
        }),
      );
    } catch (error) {
      this._status(`The import failed, and nothing was imported: ${messageOf(error)}`);
      button.disabled = false;
      button.textContent = label;
    } finally {
      this.importing = false;
    }
  }

  // The page may have been left while a read or the store was busy.
  _details(html) {
    const details = document.getElementById("import-details");
    if (details) details.innerHTML = html;
  }

  _showError(message) {
    const error = document.getElementById("import-error");
    if (error) error.textContent = message;
  }

  _status(message) {
    const status = document.getElementById("import-status");
    if (status) status.textContent = message;
  }
}

// Internal

function startSession(read, fileName, accounts) {
  const session = {
    read,
    fileName,
    accounts,
    statementIndex: 0,
    mapping: read.format === "csv" ? guessMapping(read.table) : null,
    account: "new",
    accountChosen: false,
    newAccount: null,
    skipProblems: false,
    plan: null,
  };
  startStatement(session);
  return session;
}

// Another statement of the file is another account: the choice made for the
// last one no longer holds.
function startStatement(session) {
  const { read, statementIndex, fileName } = session;
  session.accountChosen = false;
  session.newAccount = newAccountDefaults(read, { statementIndex, fileName });
}

// Plain text for the native dialog, which shows no markup.
function duplicateQuestion({ account, known }, count, newAccount) {
  const rows = count === 1 ? "row" : "rows";
  return (
    `${known} of ${count} ${rows} in this file ${known === 1 ? "is" : "are"} already in ${views.accountLabel(account)}.\n\n` +
    `Create the new account "${newAccount.name}" with all ${count} ${rows} anyway?`
  );
}

function redetectDateOrder(session) {
  const { mapping, read } = session;
  const values = mapping.date === null ? [] : read.table.rows.map(({ cells }) => cells[mapping.date] ?? "");
  const { order, ambiguous } = detectDateOrder(values.filter((value) => value !== ""));
  mapping.dateOrder = order;
  mapping.ambiguousDates = ambiguous;
}

function accountToCreate({ newAccount }) {
  const institution = newAccount.institution.trim() || "Imported";
  return {
    name: newAccount.name.trim(),
    institution,
    accountType: newAccount.kind,
    subtype: newAccount.subtype ?? (newAccount.kind === "credit" ? "credit card" : null),
    mask: newAccount.mask,
  };
}

// The kind of the account the rows go to, which says whether the statement's
// balance is money held or money owed.
function targetKind({ account, accounts, newAccount }) {
  if (account === "new") return newAccount.kind;
  return accounts.find((candidate) => String(candidate.id) === account)?.account_type ?? null;
}

function nextTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function messageOf(error) {
  return error?.message ?? String(error);
}
