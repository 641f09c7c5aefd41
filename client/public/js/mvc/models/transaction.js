import { ApplicationModel } from "./application_model.js";
import { DEDUPLICATE_BANK_TRANSACTIONS_SQL } from "../../migrations.js";

// Newest date first; within a date the most recently stored row first.
const LIST_ORDER = "ORDER BY date DESC, id DESC";

export class Transaction extends ApplicationModel {
  static get tableName() {
    return "transactions";
  }

  static all() {
    return this.exec(`SELECT * FROM transactions WHERE deleted_at IS NULL ${LIST_ORDER}`);
  }

  // Soft-deleted rows stay for bank sync but are hidden from every page.
  static async find(id) {
    const rows = await this.exec("SELECT * FROM transactions WHERE id = ? AND deleted_at IS NULL", [id]);
    return rows[0] ?? null;
  }

  static unassigned() {
    return this.exec(
      `SELECT * FROM transactions
WHERE deleted_at IS NULL AND budget_category_id IS NULL AND is_income = 0 AND untracked = 0
${LIST_ORDER}`,
    );
  }

  static forBudgetCategory(budgetCategoryId) {
    return this.exec(
      `SELECT * FROM transactions
WHERE deleted_at IS NULL
  AND (budget_category_id = ? OR id IN (SELECT transaction_id FROM transaction_splits WHERE budget_category_id = ?))
${LIST_ORDER}`,
      [budgetCategoryId, budgetCategoryId],
    );
  }

  static forAccount(accountId) {
    return this.exec(`SELECT * FROM transactions WHERE account_id = ? AND deleted_at IS NULL ${LIST_ORDER}`, [
      accountId,
    ]);
  }

  // month: YYYY-MM; the range ends before the first of the next month.
  static incomeForMonth(month) {
    const [year, monthNumber] = String(month).split("-").map(Number);
    const start = `${month}-01`;
    const [endYear, endMonth] = monthNumber === 12 ? [year + 1, 1] : [year, monthNumber + 1];
    const end = `${endYear}-${String(endMonth).padStart(2, "0")}-01`;
    return this.exec(
      `SELECT * FROM transactions WHERE deleted_at IS NULL AND is_income = 1 AND date >= ? AND date < ? ${LIST_ORDER}`,
      [start, end],
    );
  }

  // A known bank id, live or deleted, is updated in place so the user's own
  // decisions on the row stay; a deleted row stays deleted (null is returned).
  static async upsertByPlaidId(plaidTransactionId, attrs) {
    const [existing] = await this.exec("SELECT * FROM transactions WHERE plaid_transaction_id = ? LIMIT 1", [
      plaidTransactionId,
    ]);
    if (existing) return this.update(existing.id, attrs);
    return this.create({ ...attrs, plaid_transaction_id: plaidTransactionId, is_income: 0, untracked: 0 });
  }

  static async destroyByPlaidId(plaidTransactionId) {
    await this.run("UPDATE transactions SET deleted_at = ?, updated_at = ? WHERE plaid_transaction_id = ?", [
      this.now(),
      this.now(),
      plaidTransactionId,
    ]);
  }

  // original_date keeps the date from before the first move for good.
  static async updateDate(id, newDate) {
    await this.run(
      "UPDATE transactions SET date = ?, original_date = COALESCE(original_date, date), updated_at = ? WHERE id = ?",
      [newDate, this.now(), id],
    );
  }

  static async deduplicateByNaturalKey() {
    await this.run(DEDUPLICATE_BANK_TRANSACTIONS_SQL);
  }
}
