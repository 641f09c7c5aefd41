// Merchant rules: a text pattern and the category it gives matching
// transactions, in every month (see RuleBook for the month mapping). Rules
// assign only rows that still wait for a decision: never one with a
// category, split, income or transfer mark the user set.

import { ApplicationModel } from "./application_model.js";
import { BudgetCategory } from "./budget_category.js";
import { WAITING } from "./transaction.js";
import { dbBatch } from "../../db.js";
import { counted, newStep } from "../../history/step.js";
import { RuleBook, categoryKey, cleanPattern, monthOf, ruleText } from "../rule_book.js";

const WITH_CATEGORY = `SELECT merchant_rules.*, budget_categories.name AS category_name,
  budget_categories.emoji AS category_emoji, budget_categories.category_group_id AS category_group_id,
  category_groups.name AS group_name, budgets.month AS budget_month
FROM merchant_rules
LEFT JOIN budget_categories ON budget_categories.id = merchant_rules.budget_category_id
LEFT JOIN category_groups ON category_groups.id = budget_categories.category_group_id
LEFT JOIN budgets ON budgets.id = budget_categories.budget_id`;

export class MerchantRule extends ApplicationModel {
  static get tableName() {
    return "merchant_rules";
  }

  /** Every rule with its category's name, emoji, group and month, by pattern. */
  static all() {
    return this.exec(`${WITH_CATEGORY} ORDER BY lower(trim(merchant_rules.pattern)), merchant_rules.id`);
  }

  static async find(id) {
    const rows = await this.exec(`${WITH_CATEGORY} WHERE merchant_rules.id = ?`, [id]);
    return rows[0] ?? null;
  }

  /** Stores a rule for the trimmed `pattern`; rejects an empty pattern or a missing category. */
  static async createFor(pattern, budgetCategoryId, { step = null } = {}) {
    return this.create({ user_id: 1, ...ruleFields(pattern, budgetCategoryId) }, { step });
  }

  static async updateWith(id, pattern, budgetCategoryId, { step = null } = {}) {
    return this.update(id, ruleFields(pattern, budgetCategoryId), { step });
  }

  /** A RuleBook of every rule that knows the categories of the given months. */
  static async book(monthKeys = []) {
    const book = new RuleBook(await this.all());
    await this.learnMonths(book, monthKeys);
    return book;
  }

  /** Teaches `book` the categories of the months it does not know yet. */
  static async learnMonths(book, monthKeys) {
    const months = book.missingMonths(monthKeys);
    if (months.length === 0 || book.isEmpty) return;
    const rows = await BudgetCategory.ofFirstBudgets(months);
    for (const month of months) book.addMonth(month, rows.filter((row) => row.month_key === month));
  }

  /**
   * The rule a row's "Always use …" offer would store for `transaction` and
   * its category: { pattern, budgetCategoryId, categoryName }, or null when
   * the row has no text or the rules already give it that category.
   */
  static async offerFor(transaction) {
    const pattern = cleanPattern(ruleText(transaction));
    const categoryId = transaction.budget_category_id;
    if (!pattern || categoryId === null || categoryId === undefined) return null;
    const [category] = await this.exec("SELECT id, name FROM budget_categories WHERE id = ?", [categoryId]);
    if (!category) return null;
    const book = await this.book([monthOf(transaction)]);
    if (book.categoryFor(transaction) === Number(categoryId)) return null;
    return { pattern, budgetCategoryId: Number(categoryId), categoryName: category.name };
  }

  /** Each text rules look at among live transactions, with how many carry it: [{ text, n }]. */
  static textCounts() {
    return this.exec(
      `SELECT COALESCE(NULLIF(merchant_name, ''), name) AS text, COUNT(*) AS n
FROM transactions WHERE deleted_at IS NULL GROUP BY text`,
    );
  }

  /**
   * The categories a rule can name, one per group and name: the newest
   * month's category of each, with `group_name`, ordered by group and name.
   */
  static async categoryChoices() {
    const rows = await this.exec(
      `SELECT budget_categories.id, budget_categories.name, budget_categories.emoji, budget_categories.category_group_id,
  category_groups.name AS group_name
FROM budget_categories
JOIN budgets ON budgets.id = budget_categories.budget_id
LEFT JOIN category_groups ON category_groups.id = budget_categories.category_group_id
ORDER BY budgets.month DESC, budgets.id, budget_categories.id`,
    );
    const seen = new Set();
    const choices = rows.filter((row) => {
      const key = categoryKey(row);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
    const text = (value) => String(value ?? "");
    return choices.sort(
      (a, b) => text(a.group_name).localeCompare(text(b.group_name)) || text(a.name).localeCompare(text(b.name)),
    );
  }

  /**
   * Gives every waiting transaction that a rule matches the rule's category
   * for its month, in one database transaction and one undo step. Resolves
   * to how many rows were assigned.
   */
  static async applyToUnassigned() {
    const book = await this.book();
    if (book.isEmpty) return 0;
    const rows = await this.exec(`SELECT id, name, merchant_name, date FROM transactions WHERE ${WAITING}`);
    await this.learnMonths(book, rows.map(monthOf));
    const statements = assignmentStatements(book, rows, {
      keyOf: (row) => row.id,
      scope: "transactions.id IN (SELECT value FROM json_each(?))",
      scopeValues: (keys) => [JSON.stringify(keys)],
    });
    if (statements.length === 0) return 0;
    const matched = rows.filter((row) => book.categoryFor(row) !== null).length;
    const step = newStep(`apply merchant rules to ${counted(matched, "transaction")}`);
    const results = await dbBatch(statements, step);
    return results.reduce((sum, result) => sum + (result?.rowsAffected ?? 0), 0);
  }
}

/**
 * Batch statements that give each of `rows` (`date`, `merchant_name`, `name`)
 * its rule's category, one statement per category. `scope` is SQL that picks
 * the rows by their keys (`keyOf`), bound with `scopeValues(keys)`; only rows
 * that still wait for a decision change. `book` must know the rows' months.
 */
export function assignmentStatements(book, rows, { keyOf, scope, scopeValues, now = new Date().toISOString() }) {
  const keysByCategory = new Map();
  for (const row of rows) {
    const categoryId = book.categoryFor(row);
    if (categoryId === null) continue;
    if (!keysByCategory.has(categoryId)) keysByCategory.set(categoryId, []);
    keysByCategory.get(categoryId).push(keyOf(row));
  }
  return [...keysByCategory].map(([categoryId, keys]) => ({
    // Only rows still waiting: a decision the user made after the rows were read stays.
    query: `UPDATE transactions SET budget_category_id = ?, updated_at = ? WHERE ${scope} AND ${WAITING}`,
    values: [categoryId, now, ...scopeValues(keys)],
  }));
}

function ruleFields(pattern, budgetCategoryId) {
  const clean = cleanPattern(pattern);
  if (!clean) throw new Error("Enter the text a merchant or name must contain.");
  if (!Number.isInteger(budgetCategoryId)) throw new Error("Choose a category.");
  return { budget_category_id: budgetCategoryId, pattern: clean };
}
