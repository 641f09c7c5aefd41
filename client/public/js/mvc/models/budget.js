import { ApplicationModel } from "./application_model.js";

export class Budget extends ApplicationModel {
  static get tableName() {
    return "budgets";
  }

  // month: any text that begins with YYYY-MM (a month key or a full date).
  static async findByMonth(month) {
    const rows = await this.exec("SELECT * FROM budgets WHERE substr(month, 1, 7) = ? ORDER BY id LIMIT 1", [
      String(month).slice(0, 7),
    ]);
    return rows[0] ?? null;
  }

  static async findOrCreateForMonth(month, userId, { step = null } = {}) {
    return (
      (await this.findByMonth(month)) ??
      this.create({ month: `${month}-01`, user_id: userId, total_income: 0.0 }, { step })
    );
  }
}
