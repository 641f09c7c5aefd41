import { ApplicationModel } from "./application_model.js";

export class SinkingFund extends ApplicationModel {
  static get tableName() {
    return "sinking_funds";
  }

  static all() {
    return this.exec("SELECT * FROM sinking_funds ORDER BY name");
  }

  static async deposit(id, amount, { step = null } = {}) {
    await this.run(
      "UPDATE sinking_funds SET current_amount = current_amount + ?, updated_at = ? WHERE id = ?",
      [amount, this.now(), id],
      step,
    );
  }

  static async withdraw(id, amount, { step = null } = {}) {
    await this.run(
      "UPDATE sinking_funds SET current_amount = MAX(0, current_amount - ?), updated_at = ? WHERE id = ?",
      [amount, this.now(), id],
      step,
    );
  }
}
