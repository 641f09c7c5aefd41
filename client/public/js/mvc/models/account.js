import { ApplicationModel } from "./application_model.js";

const WITH_INSTITUTION = `SELECT accounts.*, plaid_items.institution_name
FROM accounts INNER JOIN plaid_items ON plaid_items.id = accounts.plaid_item_id`;

export class Account extends ApplicationModel {
  static get tableName() {
    return "accounts";
  }

  static all() {
    return this.exec(`${WITH_INSTITUTION} ORDER BY plaid_items.institution_name, accounts.name`);
  }

  static async find(id) {
    const rows = await this.exec(`${WITH_INSTITUTION} WHERE accounts.id = ?`, [id]);
    return rows[0] ?? null;
  }

  static async findByPlaidAccountId(plaidAccountId) {
    const rows = await this.exec("SELECT * FROM accounts WHERE plaid_account_id = ? LIMIT 1", [plaidAccountId]);
    return rows[0] ?? null;
  }

  // Matches a reconnected bank whose accounts came back with new ids.
  static async findByNaturalKey(institutionName, mask, accountType, subtype) {
    const rows = await this.exec(
      `SELECT accounts.* FROM accounts INNER JOIN plaid_items ON plaid_items.id = accounts.plaid_item_id
WHERE plaid_items.institution_name = ? AND accounts.mask = ? AND accounts.account_type = ? AND accounts.subtype = ?
LIMIT 1`,
      [institutionName, mask, accountType, subtype],
    );
    return rows[0] ?? null;
  }

  static async updateBalanceByPlaidAccountId(plaidAccountId, currentBalance, availableBalance) {
    await this.run(
      "UPDATE accounts SET current_balance = ?, available_balance = ?, updated_at = ? WHERE plaid_account_id = ?",
      [currentBalance, availableBalance, this.now(), plaidAccountId],
    );
  }

  static async findOrCreateCash() {
    const existing = await this.findByPlaidAccountId("cash");
    if (existing) return existing;

    const [item] = await this.exec("SELECT * FROM plaid_items WHERE institution_id = ? LIMIT 1", ["cash"]);
    let plaidItemId = item?.id;
    if (plaidItemId === undefined) {
      await this.run(
        `INSERT INTO plaid_items (user_id, institution_name, institution_id, item_id, access_token, created_at, updated_at)
VALUES (?, ?, ?, ?, ?, datetime('now'), datetime('now'))`,
        [1, "Cash", "cash", "cash", "cash"],
      );
      [{ id: plaidItemId }] = await this.exec("SELECT last_insert_rowid() AS id");
    }

    return this.create({
      plaid_item_id: plaidItemId,
      plaid_account_id: "cash",
      name: "Cash",
      official_name: "Cash",
      account_type: "cash",
      subtype: "manual",
      current_balance: 0,
      available_balance: 0,
    });
  }
}
