import { ApplicationModel } from "./application_model.js";

// The budget's own settings: one row (id 1), made by the migrations.
export class BudgetSetting extends ApplicationModel {
  static get tableName() {
    return "budget_settings";
  }

  /** The settings row; its defaults when a store has none yet. */
  static async current() {
    return (await this.find(1)) ?? { id: 1, carry_to_assign: 0 };
  }

  /** Turns the To Assign carry on or off. */
  static setCarryToAssign(on, { step = null } = {}) {
    return this.update(1, { carry_to_assign: on ? 1 : 0 }, { step });
  }
}
