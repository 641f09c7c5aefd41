// What an import of a read statement file will store: its rows with their
// import keys, the rows that cannot be read, and the account they go to.

import { csvTransactions } from "./csv.js";
import { dateRange, withImportKeys } from "./import_keys.js";

export const ACCOUNT_KINDS = Object.freeze({ depository: "Bank account", credit: "Credit card", loan: "Loan" });

/**
 * The chosen statement's rows as they will be stored, each with its import
 * key, and its unreadable rows as { where ("Row 7", "Line 42"), reason }.
 * For a CSV file `mapping` must be complete (see mappingProblem).
 */
export function statementRows(read, { statementIndex = 0, mapping } = {}) {
  if (read.format === "ofx") {
    const statement = read.statements[statementIndex] ?? read.statements[0];
    return {
      transactions: withImportKeys(statement.transactions, { useFitIds: true }),
      problems: statement.problems.map(({ line, reason }) => ({ where: `Line ${line}`, reason })),
    };
  }
  const { transactions, problems } = csvTransactions(read.table, mapping);
  return {
    transactions: withImportKeys(transactions),
    problems: problems.map(({ line, reason }) => ({ where: `Row ${line}`, reason })),
  };
}

/** What the user still has to choose before a CSV file's rows can be read, or null. */
export function mappingProblem(mapping) {
  if (mapping.date === null) return "Choose the column that holds the dates.";
  if (mapping.mode === "debitCredit") {
    if (mapping.debit === null || mapping.credit === null) return "Choose the debit and the credit column.";
    if (mapping.debit === mapping.credit) return "The debit and the credit column must differ.";
  } else if (mapping.amount === null) {
    return "Choose the column that holds the amounts.";
  }
  if (!mapping.dateOrder) return "Choose how the dates are written.";
  return null;
}

/**
 * { count, from, to, known, fresh }: the rows, their first and last date,
 * how many the account already holds, and the rows an import would add.
 */
export function importSummary(transactions, knownKeys) {
  const fresh = transactions.filter((t) => !knownKeys.has(t.importKey));
  return { ...dateRange(transactions), known: transactions.length - fresh.length, fresh };
}

/** The last four characters of an account number, as the accounts page shows them. */
export function maskOf(accountNumber) {
  const plain = String(accountNumber ?? "").replace(/[^0-9A-Za-z]/g, "");
  return plain ? plain.slice(-4) : null;
}

/**
 * What a new account for the file starts with: { name, institution, kind,
 * mask, subtype }. OFX files name the institution and the account; a CSV
 * file gives only its own name.
 */
export function newAccountDefaults(read, { statementIndex = 0, fileName = "" } = {}) {
  if (read.format === "ofx") {
    const statement = read.statements[statementIndex] ?? read.statements[0];
    const mask = maskOf(statement.accountId);
    const credit = statement.kind === "credit";
    const type = credit ? "Credit card" : titleCase(statement.accountType ?? "Account");
    return {
      name: mask ? `${type} ••${mask}` : type,
      institution: statement.institution || "Imported",
      kind: credit ? "credit" : "depository",
      mask,
      subtype: credit ? "credit card" : (statement.accountType?.toLowerCase() ?? null),
    };
  }
  const base = String(fileName).replace(/\.[^.]*$/, "").trim();
  return {
    name: base || "Imported account",
    institution: "Imported",
    kind: "depository",
    mask: null,
    subtype: null,
  };
}

/**
 * The listed account whose rows hold the most of a statement's import keys,
 * as { account, known }, the older account on a tie; null when none holds
 * any. `holders` maps account ids to the set of keys each holds.
 */
export function mostHolding(accounts, holders) {
  let best = null;
  for (const account of accounts) {
    const known = holders.get(account.id)?.size ?? 0;
    if (known === 0) continue;
    if (!best || known > best.known || (known === best.known && account.id < best.account.id)) best = { account, known };
  }
  return best;
}

/**
 * The id of the account a statement goes to unless the user picks one, or
 * null for a new account: the account that holds the most of its rows
 * (`holder`, from mostHolding); failing that, for an OFX statement, an
 * account an earlier import made for the same last four digits.
 */
export function suggestedAccountId(read, accounts, holder, { statementIndex = 0, importedPrefix }) {
  if (holder) return holder.account.id;
  if (read.format !== "ofx") return null;
  const mask = maskOf((read.statements[statementIndex] ?? read.statements[0]).accountId);
  if (!mask) return null;
  const match = accounts.find(
    (account) => account.mask === mask && String(account.plaid_account_id ?? "").startsWith(importedPrefix),
  );
  return match?.id ?? null;
}

// Internal

function titleCase(text) {
  return text.charAt(0).toUpperCase() + text.slice(1).toLowerCase();
}
