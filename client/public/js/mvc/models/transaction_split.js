import { ApplicationModel } from "./application_model.js";

export class TransactionSplit extends ApplicationModel {
  static get tableName() {
    return "transaction_splits";
  }

  static forTransaction(transactionId) {
    return this.exec(
      `SELECT transaction_splits.*, budget_categories.name AS category_name, budget_categories.emoji AS category_emoji
FROM transaction_splits INNER JOIN budget_categories ON budget_categories.id = transaction_splits.budget_category_id
WHERE transaction_splits.transaction_id = ?
ORDER BY transaction_splits.id`,
      [transactionId],
    );
  }

  static async destroyForTransaction(transactionId) {
    await this.run("DELETE FROM transaction_splits WHERE transaction_id = ?", [transactionId]);
  }
}
