// Moving a transaction's date. Spending counts in its category's month, so a
// move to another month carries the direct category and each split's category
// to the new month's category of the same name in the group of the same name
// (the identity merchant rules use across months). The new date and the
// carried categories are stored in one database transaction.

import { dbBatch, dbExec } from "../../db.js";
import { categoryKey } from "../rule_book.js";
import { Budget } from "./budget.js";

// The date from before the first move stays in original_date for good.
const MOVE_SQL = "UPDATE transactions SET date = ?, original_date = COALESCE(original_date, date), updated_at = ? WHERE id = ?";
const CARRY_SQL = "UPDATE transactions SET budget_category_id = ?, updated_at = ? WHERE id = ?";
const CARRY_SPLIT_SQL = "UPDATE transaction_splits SET budget_category_id = ?, updated_at = ? WHERE id = ?";

// Categories with what they are known by across months; a category whose
// group row is gone is still known by its group id.
const CATEGORIES = `SELECT budget_categories.id, budget_categories.name, budget_categories.budget_id,
  budget_categories.category_group_id, category_groups.name AS group_name
FROM budget_categories LEFT JOIN category_groups ON category_groups.id = budget_categories.category_group_id`;

/**
 * Moves transaction `id` to `newDate` (YYYY-MM-DD). Within its month only the
 * date changes. Across months the direct category becomes its counterpart in
 * the new month, or none when the month has none; each split's category
 * becomes its counterpart, and a split whose category has none stops the
 * move: nothing is stored and the answer lists those categories (records with
 * `name` and `group_name`). Answers an empty list once moved. A split whose
 * category row is gone counts in no month and is left as it is. An id that no
 * row has changes nothing. `step` is the undo step. Rejects with SQLite's
 * message; then nothing changed.
 */
export async function moveDate(id, newDate, step = null) {
  const { missing, statements } = await dateMoveStatements(id, newDate);
  if (missing.length > 0) return missing;
  if (statements.length > 0) await dbBatch(statements, step);
  return [];
}

/**
 * What moveDate would store, unstored: { missing, statements } for the
 * host's batch. `missing` lists the split categories that stop the move
 * (then `statements` is empty); an id that no row has gives neither.
 */
export async function dateMoveStatements(id, newDate) {
  const [transaction] = await dbExec("SELECT id, date, budget_category_id FROM transactions WHERE id = ?", [id]);
  if (!transaction) return { missing: [], statements: [] };
  const now = new Date().toISOString();
  const move = { query: MOVE_SQL, values: [newDate, now, transaction.id] };
  const newMonth = String(newDate).slice(0, 7);
  if (String(transaction.date).slice(0, 7) === newMonth) return { missing: [], statements: [move] };

  const [splits, budget] = await Promise.all([
    dbExec("SELECT id, budget_category_id FROM transaction_splits WHERE transaction_id = ? ORDER BY id", [transaction.id]),
    Budget.findByMonth(newMonth),
  ]);
  const oldIds = [transaction.budget_category_id, ...splits.map((split) => split.budget_category_id)].filter((c) => c !== null);
  const [oldCategories, monthCategories] = await Promise.all([
    dbExec(`${CATEGORIES} WHERE budget_categories.id IN (SELECT value FROM json_each(?))`, [JSON.stringify(oldIds)]),
    budget ? dbExec(`${CATEGORIES} WHERE budget_categories.budget_id = ? ORDER BY budget_categories.id`, [budget.id]) : [],
  ]);
  const counterparts = new Counterparts(budget, oldCategories, monthCategories);

  const missing = new Map();
  const carried = [];
  for (const split of splits) {
    const category = counterparts.old(split.budget_category_id);
    if (!category) continue;
    const counterpart = counterparts.of(category);
    if (counterpart === null) missing.set(categoryKey(category), category);
    else if (counterpart !== Number(split.budget_category_id)) carried.push([split.id, counterpart]);
  }
  if (missing.size > 0) return { missing: [...missing.values()], statements: [] };

  const statements = [move];
  if (transaction.budget_category_id !== null) {
    const category = counterparts.old(transaction.budget_category_id);
    const counterpart = category ? counterparts.of(category) : null;
    if (counterpart !== Number(transaction.budget_category_id)) {
      statements.push({ query: CARRY_SQL, values: [counterpart, now, transaction.id] });
    }
  }
  for (const [splitId, counterpart] of carried) {
    statements.push({ query: CARRY_SPLIT_SQL, values: [counterpart, now, splitId] });
  }
  return { missing: [], statements };
}

// Internal

// The new month's counterpart of each category of the transaction.
class Counterparts {
  constructor(budget, oldCategories, monthCategories) {
    this.budgetId = budget ? Number(budget.id) : null;
    this.oldById = new Map(oldCategories.map((category) => [Number(category.id), category]));
    // Of two categories with one name in one group, the older one counts.
    this.byKey = new Map();
    for (const category of monthCategories) {
      const key = categoryKey(category);
      if (!this.byKey.has(key)) this.byKey.set(key, Number(category.id));
    }
  }

  /** The category row of an id, or undefined when the row is gone. */
  old(categoryId) {
    return this.oldById.get(Number(categoryId));
  }

  /** The id of the category's counterpart in the new month, or null when it has none. */
  of(category) {
    if (Number(category.budget_id) === this.budgetId) return Number(category.id);
    return this.byKey.get(categoryKey(category)) ?? null;
  }
}
