import { ApplicationModel } from "./application_model.js";
import { SIGNED_PART, SPENDING } from "./transaction.js";

// A fund tied to a category counts what is spent in that category toward the
// fund: every month's category of the same group name and name (as rule_book's
// categoryKey knows a category across months), from the day it was tied on
// (tied_on, compared with the transaction's day). Spending is what the budget
// counts as spent (SPENDING, splits by their parts), so a refund lowers it.
// `tied_spent` is that sum; current_amount stays the money added by hand.
const TIED_CATEGORIES = `budget_categories
  INNER JOIN category_groups ON category_groups.id = budget_categories.category_group_id`;
const TIED_TO_FUND = `category_groups.name = sinking_funds.tied_group_name
    AND budget_categories.name = sinking_funds.tied_category_name
    AND substr(transactions.date, 1, 10) >= COALESCE(sinking_funds.tied_on, '')
    AND ${SPENDING}`;
const TIED_SPENT = `CASE WHEN sinking_funds.tied_category_name IS NULL OR sinking_funds.tied_group_name IS NULL THEN 0 ELSE
  (SELECT COALESCE(SUM(transactions.amount), 0) FROM ${TIED_CATEGORIES}
    INNER JOIN transactions ON transactions.budget_category_id = budget_categories.id
    WHERE ${TIED_TO_FUND})
  + (SELECT COALESCE(SUM(${SIGNED_PART}), 0) FROM ${TIED_CATEGORIES}
    INNER JOIN transaction_splits ON transaction_splits.budget_category_id = budget_categories.id
    INNER JOIN transactions ON transactions.id = transaction_splits.transaction_id
    WHERE ${TIED_TO_FUND})
END`;

export class SinkingFund extends ApplicationModel {
  static get tableName() {
    return "sinking_funds";
  }

  /** Every fund by name, each with `tied_spent`: what its tied category has spent since it was tied (0 untied). */
  static all() {
    return this.exec(`SELECT sinking_funds.*, ${TIED_SPENT} AS tied_spent FROM sinking_funds ORDER BY name`);
  }

  /**
   * The category identities a fund can be tied to: [{ group_name, name }],
   * one per group name and category name found in any month, in the order of
   * the groups and then by name.
   */
  static tieChoices() {
    return this.exec(
      `SELECT category_groups.name AS group_name, budget_categories.name AS name
FROM ${TIED_CATEGORIES}
GROUP BY category_groups.name, budget_categories.name
ORDER BY MIN(category_groups.position), category_groups.name, budget_categories.name`,
    );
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
