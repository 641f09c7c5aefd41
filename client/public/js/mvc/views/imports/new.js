// The statement import page: the file card, then what was read from the file
// (columns, account, preview), drawn again whenever a choice changes.
// Everything taken from the file is escaped where it enters the markup.

import {
  alertBox,
  badge,
  card,
  cardWithHeader,
  dataTable,
  escape,
  formField,
  formInput,
  formSelect,
  formatDate,
  pageHeader,
  tableHeader,
} from "../../../../slabkit/slabkit.js";
import { ACCOUNT_KINDS } from "../../../statements/import_plan.js";
import { balanceMarkup } from "../accounts/_balance.js";
import { signedAmount } from "../transactions/index.js";
import { MAX_FILE_BYTES } from "../../../statements/read_file.js";

// Rows shown in the preview, and unreadable rows listed by number.
const PREVIEW_ROWS = 10;
const LISTED_PROBLEMS = 20;

const DATE_ORDERS = [
  ["ymd", "Year-month-day (2024-03-31)"],
  ["mdy", "Month/day/year (03/31/2024)"],
  ["dmy", "Day/month/year (31/03/2024)"],
];

export function importPage() {
  const back = `<a href="/transactions" data-navigate="/transactions" class="btn-secondary">← Transactions</a>`;
  const fileCard = cardWithHeader(
    "Statement file",
    `<p class="mb-4 text-sm text-gray-600">A CSV, OFX or QFX file as your bank or card issuer exports it, up to ${MAX_FILE_BYTES / (1024 * 1024)} MB. ` +
      `Transactions already imported into the account are recognised and left out.</p>` +
      `<input type="file" id="import-file" class="hidden" accept=".csv,.txt,.tsv,.ofx,.qfx,.qbo,text/csv">` +
      `<div class="flex min-w-0 flex-wrap items-center gap-3">` +
      `<button type="button" class="btn-secondary" id="import-choose">Choose File</button>` +
      `<span class="min-w-0 break-all text-sm text-gray-600" id="import-file-name">No file chosen</span></div>` +
      `<p id="import-error" role="alert" class="mt-3 break-words text-sm font-semibold text-red-700 empty:hidden"></p>`,
  );
  return (
    pageHeader("Import", back) +
    `<div id="statement-import" class="grid max-w-4xl gap-6">${fileCard}<div id="import-details" class="grid gap-6"></div></div>`
  );
}

/**
 * Everything below the file card. `session` holds the read file and the
 * user's choices; `rows` and `summary` are null until the columns are chosen.
 * `balance` is the statement's own ({ current, date }) or null, owed when
 * `debt` is true. `holder` ({ account, known }, or null) is the account that
 * already holds the most of the rows.
 */
export function importDetails({ session, accounts, mappingProblem, rows, summary, balance = null, debt = false, holder = null }) {
  return [
    sourceLine(session),
    session.read.format === "ofx" ? statementChoice(session) : columnsCard(session),
    accountCard(session, accounts, summary, holder),
    previewCard({ session, mappingProblem, rows, summary, balance, debt }),
  ].join("");
}

/** What the finished import did, with the way on to the rows. */
export function importResult({ accountId, accountLabel, added, matched = 0, assigned = 0, known, skipped }) {
  const parts = [`Imported ${added} ${plural(added, "transaction")} into ${escape(accountLabel)}.`];
  if (assigned > 0) parts.push(`${assigned} ${plural(assigned, "was", "were")} assigned by your rules.`);
  if (matched > 0) {
    parts.push(`${matched} ${plural(matched, "row")} matched ${plural(matched, "a transaction", "transactions")} you had entered, which now ${plural(matched, "carries", "carry")} the statement's date and amount.`);
  }
  if (known > 0) parts.push(`${known} ${plural(known, "was", "were")} already there and left out.`);
  if (skipped > 0) parts.push(`${skipped} unreadable ${plural(skipped, "row was", "rows were")} skipped.`);
  const list = `/transactions?account_id=${encodeURIComponent(accountId)}`;
  return (
    `<div id="import-result">${alertBox(`<p class="font-semibold">${parts.join(" ")}</p>`, { color: "green" })}</div>` +
    `<div class="flex flex-wrap gap-3">` +
    `<a href="${escape(list)}" data-navigate="${escape(list)}" class="btn-primary">Show the transactions</a>` +
    `<a href="/imports/new" data-navigate="/imports/new" class="btn-secondary">Import another file</a></div>`
  );
}

/** "First Prairie Bank · Checking ••6789". */
export function accountLabel(account) {
  const name = account.mask && !String(account.name ?? "").includes(account.mask) ? `${account.name} ••${account.mask}` : account.name;
  return [account.institution_name, name].filter(Boolean).join(" · ");
}

// Internal

function sourceLine({ read, fileName }) {
  const facts = [escape(fileName)];
  if (read.format === "ofx") {
    facts.push(read.statements.length > 1 ? `OFX, ${read.statements.length} statements` : "OFX statement");
  } else {
    const names = { ",": "comma", ";": "semicolon", "\t": "tab", "|": "pipe" };
    facts.push(`CSV, ${escape(names[read.table.delimiter] ?? "delimited")}-separated`, `${read.table.rows.length} ${plural(read.table.rows.length, "row")}`);
  }
  facts.push(escape(read.encoding));
  return `<p id="import-source" class="-mb-3 text-sm text-gray-600">${facts.join(" · ")}</p>`;
}

function statementChoice({ read, statementIndex }) {
  const describe = (s) => {
    const type = s.accountType ? s.accountType.charAt(0) + s.accountType.slice(1).toLowerCase() : "Bank account";
    const kind = s.kind === "credit" ? "Credit card" : type;
    const account = s.accountId ? ` ••${s.accountId.slice(-4)}` : "";
    const period = `${s.transactions.length} ${plural(s.transactions.length, "transaction")}`;
    return `${[s.institution, kind + account].filter(Boolean).join(" · ")} (${period})`;
  };
  if (read.statements.length === 1) {
    return card(`<p class="text-sm"><span class="font-semibold">Statement:</span> ${escape(describe(read.statements[0]))}</p>`);
  }
  return card(
    formField(
      "Statement",
      select("statement", read.statements.map((s, i) => [String(i), describe(s)]), String(statementIndex)),
    ),
  );
}

function columnsCard({ read, mapping }) {
  const columns = read.table.columns.map((name, i) => [String(i), name]);
  const none = [["", "— none —"]];
  const pick = (name, label, options, value) => formField(label, select(name, options, value === null ? "" : String(value)));
  const amountFields =
    mapping.mode === "debitCredit"
      ? pick("debit", "Debit (money out)", none.concat(columns), mapping.debit) +
        pick("credit", "Credit (money in)", none.concat(columns), mapping.credit)
      : pick("amount", "Amount", none.concat(columns), mapping.amount) +
        pick("moneyOut", "Money out is written as", [["negative", "Negative numbers (−12.50)"], ["positive", "Positive numbers (12.50)"]], mapping.moneyOut);
  const orderOptions = (mapping.dateOrder ? [] : [["", "Choose…"]]).concat(DATE_ORDERS);
  const question =
    mapping.ambiguousDates && !mapping.dateOrder
      ? alertBox(
          `<p class="font-semibold" id="import-date-question">The dates in this file could be month/day/year or day/month/year. Which is it?</p>`,
          { color: "yellow", padding: "sm" },
        )
      : "";
  const fields =
    pick("date", "Date", none.concat(columns), mapping.date) +
    pick("dateOrder", "Dates are written", orderOptions, mapping.dateOrder ?? "") +
    pick("description", "Description", none.concat(columns), mapping.description) +
    pick("mode", "Amounts", [["amount", "One amount column"], ["debitCredit", "Debit and credit columns"]], mapping.mode) +
    amountFields +
    pick("decimalMark", "Decimal mark", [[".", "Point (1,234.56)"], [",", "Comma (1.234,56)"]], mapping.decimalMark) +
    pick("payee", "Payee (optional)", none.concat(columns), mapping.payee) +
    pick("memo", "Memo (optional)", none.concat(columns), mapping.memo) +
    pick("balance", "Balance (optional)", none.concat(columns), mapping.balance);
  return cardWithHeader(
    "Columns",
    question + `<div class="grid gap-x-4 sm:grid-cols-2 lg:grid-cols-3" id="import-columns">${fields}</div>`,
  );
}

function accountCard({ account, newAccount }, accounts, summary, holder) {
  const options = [["new", "New account…"]].concat(accounts.map((a) => [String(a.id), accountLabel(a)]));
  let fields =
    formField("Import into", select("account", options, account, "import-account")) + knownLine(account, accounts, summary, holder);
  if (account === "new") {
    fields +=
      `<div class="grid gap-x-4 sm:grid-cols-3">` +
      formField("Account name", formInput(`name="accountName" id="import-account-name" value="${escape(newAccount.name)}" autocomplete="off"`)) +
      formField("Institution", formInput(`name="institution" id="import-institution" value="${escape(newAccount.institution)}" autocomplete="off"`)) +
      formField("Kind", select("accountKind", Object.entries(ACCOUNT_KINDS), newAccount.kind)) +
      `</div><p class="text-xs text-gray-500">An imported account is never synced with a bank; import its next statement here.</p>`;
  }
  return cardWithHeader("Account", fields);
}

// How many of the rows the chosen account holds already; with a new account
// chosen, how many another account holds, which the new one would repeat.
function knownLine(account, accounts, summary, holder) {
  if (!summary || summary.count === 0) return "";
  if (account !== "new") {
    const chosen = accounts.find((candidate) => String(candidate.id) === account);
    return `<p id="import-known" class="mb-4 text-sm font-semibold">${rowsAlreadyIn(summary.known, summary.count, chosen)}</p>`;
  }
  if (!holder) return "";
  return (
    `<div class="mb-4">` +
    alertBox(
      `<p id="import-known" class="font-semibold">${rowsAlreadyIn(holder.known, summary.count, holder.account)} ` +
        `A new account would hold them a second time.</p>`,
      { color: "yellow", padding: "sm" },
    ) +
    `</div>`
  );
}

function rowsAlreadyIn(known, count, account) {
  return `${known} of ${count} ${plural(count, "row")} ${plural(known, "is", "are")} already in ${escape(accountLabel(account))}.`;
}

function previewCard({ session, mappingProblem, rows, summary, balance, debt }) {
  if (mappingProblem) {
    return cardWithHeader("Preview", `<p class="text-sm text-gray-600" id="import-waiting">${escape(mappingProblem)}</p>`);
  }
  const { problems } = rows;
  const count = summary.count;
  const facts = [
    `<span id="import-count">${count} ${plural(count, "transaction")}</span>`,
    summary.from ? `<span id="import-range">${formatDate(summary.from)} – ${formatDate(summary.to)}</span>` : "",
    balance
      ? `<span id="import-statement-balance">Statement balance ${balanceMarkup(balance.current, debt)} on ${formatDate(balance.date)}</span>`
      : "",
  ].filter(Boolean);
  const toImport = summary.fresh.length;
  const blocked = problems.length > 0 && !session.skipProblems;
  const button =
    `<button type="button" class="btn-primary" id="import-submit"${toImport === 0 || blocked ? " disabled" : ""}>` +
    `Import ${toImport} ${plural(toImport, "transaction")}</button>`;
  const nothingNew =
    count > 0 && toImport === 0
      ? `<p class="text-sm font-semibold" id="import-nothing-new">Nothing new will be added: the account holds every row already.</p>`
      : "";
  return cardWithHeader(
    "Preview",
    `<p class="mb-3 flex flex-wrap gap-x-4 gap-y-1 text-sm font-semibold">${facts.join("")}</p>` +
      problemsBox(problems, session.skipProblems) +
      previewTable(rows.transactions.slice(0, PREVIEW_ROWS), summary) +
      `<p class="mb-4 mt-2 text-xs text-gray-500">As in the transaction list, money in has a plus sign and money out a minus sign.` +
      (count > PREVIEW_ROWS ? ` The first ${PREVIEW_ROWS} of ${count} are shown.` : "") +
      `</p>` +
      `<div class="flex flex-wrap items-center gap-3">${button}${nothingNew}</div>` +
      `<p id="import-status" role="status" class="mt-3 break-words text-sm font-semibold text-red-700 empty:hidden"></p>`,
  );
}

function problemsBox(problems, skip) {
  if (problems.length === 0) return "";
  const listed = problems
    .slice(0, LISTED_PROBLEMS)
    .map(({ where, reason }) => `<li>${escape(where)}: ${escape(reason)}</li>`)
    .join("");
  const more = problems.length > LISTED_PROBLEMS ? `<li>… and ${problems.length - LISTED_PROBLEMS} more</li>` : "";
  const n = problems.length;
  return (
    `<div class="mb-4" id="import-problems">` +
    alertBox(
      `<p class="font-semibold">${n} ${plural(n, "row")} cannot be read:</p>` +
        `<ul class="my-2 list-disc pl-5 text-sm">${listed}${more}</ul>` +
        `<label class="flex items-center gap-2 text-sm font-semibold">` +
        `<input type="checkbox" name="skipProblems" id="import-skip-problems"${skip ? " checked" : ""}> ` +
        `Skip ${n === 1 ? "this row" : `these ${n} rows`} and import the rest</label>`,
      { color: "red", padding: "sm" },
    ) +
    `</div>`
  );
}

function previewTable(transactions, summary) {
  if (transactions.length === 0) return `<p class="text-sm text-gray-600">No row of this file can be read.</p>`;
  const fresh = new Set(summary.fresh.map((t) => t.importKey));
  const rows = transactions.map((t) => {
    const title = t.merchantName || t.name || "";
    const detail = [t.merchantName ? t.name : null, t.notes].filter(Boolean).join(" · ");
    const status = fresh.has(t.importKey) ? "" : ` ${badge("Already imported")}`;
    return {
      date: formatDate(t.date),
      name:
        `<span class="font-semibold">${escape(title)}</span>${status}` +
        (detail ? `<div class="text-xs text-gray-500">${escape(detail)}</div>` : ""),
      amount: signedAmount(t.amount),
    };
  });
  const header = tableHeader("Date") + tableHeader("Name") + tableHeader(`<span class="block text-right">Amount</span>`);
  const body = rows
    .map(
      (r) =>
        `<tr class="import-row"><td class="whitespace-nowrap">${r.date}</td><td class="[overflow-wrap:anywhere]">${r.name}</td>` +
        `<td class="whitespace-nowrap text-right">${r.amount}</td></tr>`,
    )
    .join("");
  const mobile = rows
    .map(
      (r) =>
        `<div class="import-row-mobile flex items-start justify-between gap-3 py-2 text-sm">` +
        `<div class="min-w-0"><div class="break-words">${r.name}</div><div class="text-xs text-gray-500">${r.date}</div></div>` +
        `<div class="whitespace-nowrap">${r.amount}</div></div>`,
    )
    .join("");
  return `<div id="import-preview">${dataTable(header, body, mobile)}</div>`;
}

function select(name, options, value, id = `import-${name}`) {
  const html = options
    .map(([optionValue, label]) => {
      const selected = String(optionValue) === String(value) ? " selected" : "";
      return `<option value="${escape(optionValue)}"${selected}>${escape(label)}</option>`;
    })
    .join("");
  return formSelect(html, `name="${escape(name)}" id="${escape(id)}"`);
}

function plural(count, one, many = `${one}s`) {
  return count === 1 ? one : many;
}
