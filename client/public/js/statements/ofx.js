// OFX statements, both generations: 1.x is SGML whose leaf elements are not
// closed (<TRNAMT>-12.50 ends where the next tag starts), 2.x is XML. QFX is
// OFX with a few extra tags, which are read like any other and ignored.

import { isoDate } from "./dates.js";
import { parseAmount } from "./amounts.js";

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

/** Whether the text is an OFX document rather than a table. */
export function looksLikeOfx(text) {
  const head = text.slice(0, 4096);
  return /^\s*OFXHEADER\s*:/i.test(head) || /<\?OFX\b/i.test(head) || /<OFX>/i.test(head);
}

/**
 * The element tree of an OFX document, from its <OFX> element on. Each node
 * is { name (upper case), value (text of a leaf, else null), children, line }.
 * Unclosed leaves end at the next tag; an element left open when an enclosing
 * one closes was an empty leaf, and what was read inside it belongs to its parent.
 */
export function parseOfxTree(text) {
  const start = text.search(/<OFX>/i);
  if (start < 0) return null;
  const root = node("#document", 0);
  const stack = [root];
  const top = () => stack[stack.length - 1];
  let line = 1 + countNewlines(text, 0, start);
  let lineAt = start;
  const lineOf = (at) => {
    line += countNewlines(text, lineAt, at);
    lineAt = at;
    return line;
  };

  let pos = start;
  while (pos < text.length) {
    const open = text.indexOf("<", pos);
    const textEnd = open < 0 ? text.length : open;
    const content = text.slice(pos, textEnd).trim();
    if (content && top().children.length === 0 && top() !== root) top().value = (top().value ?? "") + decodeEntities(content);
    if (open < 0) break;

    if (text.startsWith("<!--", open)) {
      pos = skipPast(text, open, "-->");
    } else if (text.startsWith("<![CDATA[", open)) {
      const end = text.indexOf("]]>", open);
      const data = text.slice(open + 9, end < 0 ? text.length : end);
      if (top() !== root && top().children.length === 0) top().value = (top().value ?? "") + data;
      pos = end < 0 ? text.length : end + 3;
    } else if (text[open + 1] === "?" || text[open + 1] === "!") {
      pos = skipPast(text, open, ">");
    } else {
      const close = text.indexOf(">", open);
      if (close < 0) break;
      const tag = text.slice(open + 1, close).trim();
      pos = close + 1;
      const closing = tag.startsWith("/");
      const name = /^[A-Za-z0-9_.:-]+/.exec(closing ? tag.slice(1).trim() : tag)?.[0]?.toUpperCase();
      if (!name) continue;
      if (closing) {
        closeElement(stack, name);
        continue;
      }
      // A leaf that has its text ends where the next element starts.
      if (top() !== root && top().value !== null) stack.pop();
      const element = node(name, lineOf(open));
      top().children.push(element);
      if (tag.endsWith("/")) element.value = "";
      else stack.push(element);
    }
  }
  return root;
}

/**
 * The bank and credit-card statements of an OFX document, in file order:
 * { kind ("bank" or "credit"), accountId, accountType, bankId, institution,
 *   currency, ledgerBalance, balanceDate (the day the ledger balance stands
 *   at), availableBalance, transactions, problems }.
 * Transactions carry { line, fitId, date, amount (positive is money out),
 * name, notes }; rows whose date or amount cannot be read are listed in
 * problems as { line, reason } instead. Null when the text is no OFX document.
 */
export function readOfxStatements(text) {
  const tree = parseOfxTree(text);
  if (!tree) return null;
  const institution = leaf(find(tree, "FI"), "ORG") ?? null;
  const statements = [];
  for (const statement of findAll(tree, (element) => element.name === "STMTRS" || element.name === "CCSTMTRS")) {
    const credit = statement.name === "CCSTMTRS";
    const account = child(statement, credit ? "CCACCTFROM" : "BANKACCTFROM");
    const ledger = child(statement, "LEDGERBAL");
    const transactions = [];
    const problems = [];
    for (const entry of findAll(child(statement, "BANKTRANLIST"), (element) => element.name === "STMTTRN")) {
      const read = readTransaction(entry);
      if (read.reason) problems.push({ line: entry.line, reason: read.reason });
      else transactions.push(read);
    }
    statements.push({
      kind: credit ? "credit" : "bank",
      accountId: leaf(account, "ACCTID") ?? "",
      accountType: leaf(account, "ACCTTYPE") ?? null,
      bankId: leaf(account, "BANKID") ?? null,
      institution,
      currency: leaf(statement, "CURDEF") ?? null,
      ledgerBalance: ofxAmount(leaf(ledger, "BALAMT")),
      balanceDate: ofxDate(leaf(ledger, "DTASOF")),
      availableBalance: ofxAmount(leaf(child(statement, "AVAILBAL"), "BALAMT")),
      transactions,
      problems,
    });
  }
  return statements;
}

/** "20240301120000.000[-5:EST]" → "2024-03-01"; null when it names no day. */
export function ofxDate(text) {
  const match = /^\s*(\d{4})(\d{2})(\d{2})/.exec(text ?? "");
  return match ? isoDate(Number(match[1]), Number(match[2]), Number(match[3])) : null;
}

// Internal

function node(name, line) {
  return { name, value: null, children: [], line };
}

function readTransaction(entry) {
  const rawDate = leaf(entry, "DTPOSTED") ?? leaf(entry, "DTUSER");
  const rawAmount = leaf(entry, "TRNAMT");
  const date = ofxDate(rawDate);
  const amount = ofxAmount(rawAmount);
  if (!date) return { reason: rawDate ? `the date "${rawDate}" cannot be read` : "it has no date" };
  if (amount === null) return { reason: rawAmount ? `the amount "${rawAmount}" cannot be read` : "it has no amount" };
  const check = leaf(entry, "CHECKNUM");
  const name =
    leaf(entry, "NAME") || leaf(child(entry, "PAYEE"), "NAME") || leaf(entry, "MEMO") ||
    (check ? `Check ${check}` : leaf(entry, "TRNTYPE")) || null;
  const memo = leaf(entry, "MEMO") || null;
  return {
    line: entry.line,
    fitId: leaf(entry, "FITID") || null,
    date,
    // OFX amounts are from the account holder's side: money out is negative.
    amount: amount === 0 ? 0 : -amount,
    name,
    notes: memo && memo !== name ? memo : null,
  };
}

// OFX amounts carry no grouping; some servers write a decimal comma.
function ofxAmount(text) {
  if (text === null || text === undefined) return null;
  const value = String(text).trim();
  return parseAmount(value, value.includes(",") && !value.includes(".") ? "," : ".");
}

// Closes the named element and every element opened inside it and left open.
// Those were empty leaves: what was read inside them moves up to the named
// element, in order. Each open element is the last child of the one below it
// on the stack, so one pass moves every node at most once.
function closeElement(stack, name) {
  let at = stack.length - 1;
  while (at > 0 && stack[at].name !== name) at -= 1;
  if (at === 0) return; // A stray end tag closes nothing.
  const target = stack[at];
  for (let i = at + 1; i < stack.length; i++) {
    const open = stack[i];
    if (open.value !== null) continue;
    for (const moved of open.children) target.children.push(moved);
    open.children = [];
    open.value = "";
  }
  stack.length = at;
}

function child(element, name) {
  return element?.children.find((candidate) => candidate.name === name) ?? null;
}

function leaf(element, name) {
  const found = child(element, name);
  return found?.value === null || found?.value === undefined ? undefined : found.value.trim();
}

function find(element, name) {
  return findAll(element, (candidate) => candidate.name === name)[0] ?? null;
}

// In document order, without descending into a match; a loop, not recursion,
// so a file of deeply nested tags cannot exhaust the stack.
function findAll(element, test) {
  const found = [];
  const pending = element ? [...element.children].reverse() : [];
  while (pending.length > 0) {
    const candidate = pending.pop();
    if (test(candidate)) found.push(candidate);
    else for (let i = candidate.children.length - 1; i >= 0; i--) pending.push(candidate.children[i]);
  }
  return found;
}

function skipPast(text, from, marker) {
  const end = text.indexOf(marker, from);
  return end < 0 ? text.length : end + marker.length;
}

function countNewlines(text, from, to) {
  let count = 0;
  for (let at = text.indexOf("\n", from); at >= 0 && at < to; at = text.indexOf("\n", at + 1)) count += 1;
  return count;
}

function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (entity, body) => {
    if (body[0] === "#") {
      const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : entity;
    }
    return ENTITIES[body.toLowerCase()] ?? entity;
  });
}
