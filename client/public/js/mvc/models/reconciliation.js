import { ApplicationModel } from "./application_model.js";
import { dbBatch } from "../../db.js";

// An account's rows checked against a bank statement. Ticks are kept on the
// rows (`cleared`) while the user works; finishing stamps the ticked rows
// with `reconciled_at` and keeps the statement's balance and date on the
// account, all in one batch.

export const ADJUSTMENT_NAME = "Reconciliation adjustment";

export class Reconciliation extends ApplicationModel {
  static get tableName() {
    return "transactions";
  }

  /** The account's live rows not yet reconciled dated up to `statementDate`, oldest first. */
  static rows(accountId, statementDate) {
    return this.exec(
      `SELECT * FROM transactions
       WHERE account_id = ? AND deleted_at IS NULL AND reconciled_at IS NULL AND date <= ?
       ORDER BY date ASC, id ASC`,
      [accountId, statementDate],
    );
  }

  /** The sum of the amounts of every live row of the account not yet reconciled, whatever its date. */
  static async unreconciledTotal(accountId) {
    const [row] = await this.exec(
      "SELECT COALESCE(SUM(amount), 0) AS total FROM transactions WHERE account_id = ? AND deleted_at IS NULL AND reconciled_at IS NULL",
      [accountId],
    );
    return Number(row?.total ?? 0);
  }

  /** How many of the rows `ids` are reconciled. */
  static async countReconciled(ids) {
    const [row] = await this.exec(
      "SELECT COUNT(*) AS n FROM transactions WHERE id IN (SELECT value FROM json_each(?)) AND reconciled_at IS NOT NULL",
      [JSON.stringify(ids.map(Number))],
    );
    return Number(row?.n ?? 0);
  }

  /**
   * Ticks or unticks row `id` as `step`. The row's `updated_at` stays: a
   * tick is a mark of the work under way, not a change of the transaction.
   */
  static async setCleared(id, cleared, step = null) {
    await this.run("UPDATE transactions SET cleared = ? WHERE id = ? AND reconciled_at IS NULL", [cleared ? 1 : 0, id], step);
  }

  /**
   * Reconciles account `accountId` to a statement of `balance` (dollars, in
   * the account's shown sense) on `date`: the rows `ids` (live, of that
   * account, not yet reconciled) become reconciled, and with `adjustment`
   * (an amount, money out positive) a cleared transfer of that amount dated
   * `date` books what the rows do not explain. One batch, one undo step.
   */
  static async finish({ accountId, ids, balance, date, adjustment = null }, step = null) {
    const now = this.now();
    const statements = [];
    if (adjustment !== null) {
      // A transfer: the difference is no spending and no income, and waits in no queue.
      statements.push({
        query: `INSERT INTO transactions (id, account_id, name, amount, date, pending, is_income, untracked, cleared,
          reconciled_at, created_at, updated_at) VALUES (next_row_id('transactions'), ?, ?, ?, ?, 0, 0, 1, 1, ?, ?, ?)`,
        values: [accountId, ADJUSTMENT_NAME, adjustment, date, now, now, now],
      });
    }
    statements.push(
      {
        query: `UPDATE transactions SET cleared = 1, reconciled_at = ?
          WHERE id IN (SELECT value FROM json_each(?)) AND account_id = ? AND deleted_at IS NULL AND reconciled_at IS NULL`,
        values: [now, JSON.stringify(ids.map(Number)), accountId],
      },
      {
        query: "UPDATE accounts SET reconciled_balance = ?, reconciled_date = ?, updated_at = ? WHERE id = ?",
        values: [balance, date, now, accountId],
      },
    );
    await dbBatch(statements, step);
  }
}
