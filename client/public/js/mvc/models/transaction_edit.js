// Editing a transaction as a whole, and deleting and restoring rows. Each
// save is one database transaction through the host's batch, so a failure
// leaves the row as it was.

import { dbBatch, dbExec } from "../../db.js";
import { dateMoveStatements } from "./transaction_date_move.js";
import { HAND_EDITABLE, parseHandEdits } from "../hand_edits.js";

const EDITABLE = [...HAND_EDITABLE, "notes", "budget_category_id"];

/**
 * Stores `changes` (any of name, merchant_name, amount, date, account_id,
 * notes, budget_category_id) on transaction `id`. A new date moves the row
 * as moveDate does (the date's first value kept, categories carried to the
 * new month); a category given with it is the one kept. On a bank row, the
 * bank's fields that now differ from the bank's copy are recorded in
 * `hand_edits` with the bank's value, so a sync leaves them alone; a field
 * set back to the bank's value is the bank's again. Answers the split
 * categories that stop a move (then nothing is stored, as moveDate answers
 * them), else an empty list. Rejects with SQLite's message; then nothing changed.
 */
export async function saveEdit(id, changes, step = null) {
  const [row] = await dbExec("SELECT * FROM transactions WHERE id = ?", [id]);
  if (!row) return [];
  const fields = Object.fromEntries(Object.entries(changes).filter(([field]) => EDITABLE.includes(field)));
  const statements = [];
  if (fields.date !== undefined && fields.date !== row.date) {
    const move = await dateMoveStatements(id, fields.date);
    if (move.missing.length > 0) return move.missing;
    statements.push(...move.statements);
  }
  const { date, ...rest } = fields;
  if (row.plaid_transaction_id !== null) rest.hand_edits = handEdits(row, fields);
  const names = Object.keys(rest);
  if (names.length > 0) {
    statements.push({
      query: `UPDATE transactions SET ${names.map((name) => `${name} = ?`).join(", ")}, updated_at = ? WHERE id = ?`,
      values: [...names.map((name) => rest[name] ?? null), new Date().toISOString(), id],
    });
  }
  if (statements.length > 0) await dbBatch(statements, step);
  return [];
}

// What a row of a list can have set at once with others.
const BATCH_FIELDS = ["budget_category_id", "is_income", "untracked"];

/**
 * Stores `changes` ([{ id, fields }], fields among budget_category_id,
 * is_income and untracked) in one database transaction. Rejects with
 * SQLite's message; then nothing changed.
 */
export async function updateTransactions(changes, step = null) {
  const now = new Date().toISOString();
  const statements = changes.map(({ id, fields }) => {
    const names = Object.keys(fields).filter((name) => BATCH_FIELDS.includes(name));
    return {
      query: `UPDATE transactions SET ${names.map((name) => `${name} = ?`).join(", ")}, updated_at = ? WHERE id = ?`,
      values: [...names.map((name) => fields[name] ?? null), now, id],
    };
  });
  if (statements.length > 0) await dbBatch(statements, step);
}

/** Soft-deletes the live rows among `ids` as `step`; answers how many it deleted. */
export function deleteTransactions(ids, step = null) {
  return markDeleted(ids, true, step);
}

/** Brings the deleted rows among `ids` back as `step`; answers how many came back. */
export function restoreTransactions(ids, step = null) {
  return markDeleted(ids, false, step);
}

// Internal

async function markDeleted(ids, deleted, step) {
  const list = JSON.stringify(ids.map(Number));
  const now = new Date().toISOString();
  const [{ n }] = await dbExec(
    `SELECT COUNT(*) AS n FROM transactions WHERE id IN (SELECT value FROM json_each(?)) AND deleted_at IS ${deleted ? "NULL" : "NOT NULL"}`,
    [list],
  );
  await dbBatch([
    {
      query: `UPDATE transactions SET deleted_at = ?, updated_at = ?
        WHERE id IN (SELECT value FROM json_each(?)) AND deleted_at IS ${deleted ? "NULL" : "NOT NULL"}`,
      values: [deleted ? now : null, now, list],
    },
  ], step);
  return Number(n);
}

// The row's hand edits after `fields`: the bank's value of each bank field
// that now differs from it, or null when none does.
function handEdits(row, fields) {
  const edits = parseHandEdits(row.hand_edits);
  for (const field of HAND_EDITABLE) {
    if (fields[field] === undefined) continue;
    const bank = Object.hasOwn(edits, field) ? edits[field] : row[field];
    if (sameValue(fields[field], bank)) delete edits[field];
    else edits[field] = bank;
  }
  return Object.keys(edits).length > 0 ? JSON.stringify(edits) : null;
}

function sameValue(a, b) {
  if (typeof a === "number" || typeof b === "number") return Number(a) === Number(b) && a !== null && b !== null;
  return (a ?? null) === (b ?? null);
}
