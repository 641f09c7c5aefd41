import { ApplicationModel } from "./application_model.js";
import { DEBT_TYPES } from "../account_figures.js";

const WITH_INSTITUTION = `SELECT accounts.*, plaid_items.institution_name
FROM accounts INNER JOIN plaid_items ON plaid_items.id = accounts.plaid_item_id`;
const IN_NAME_ORDER = "ORDER BY plaid_items.institution_name, accounts.name";

// Connections whose accounts no bank reports a balance for: the cash account
// and imported ones (`own_balance` 1). Their balance is worked out from the
// stored one, a statement's standing at `balance_date`, moved by the live rows
// dated after it; without a date there is no statement balance and every live
// row counts. Positive amounts are money out: they lower what an asset holds
// and raise what a card or loan owes.
const OWN_BALANCE_ITEMS = ["cash", "import"];
const WITH_BALANCES = `SELECT listed.*, CASE WHEN listed.own_balance THEN ROUND(
    CASE WHEN listed.balance_date IS NULL THEN 0 ELSE COALESCE(listed.current_balance, 0) END
    + CASE WHEN listed.account_type IN (SELECT value FROM json_each(?)) THEN 1 ELSE -1 END
    * (SELECT COALESCE(SUM(transactions.amount), 0) FROM transactions
       WHERE transactions.account_id = listed.id AND transactions.deleted_at IS NULL
         AND (listed.balance_date IS NULL OR transactions.date > listed.balance_date)), 2)
  ELSE listed.current_balance END AS balance
FROM (SELECT accounts.*, plaid_items.institution_name,
    plaid_items.institution_id IN (SELECT value FROM json_each(?)) AS own_balance
  FROM accounts INNER JOIN plaid_items ON plaid_items.id = accounts.plaid_item_id) AS listed`;
const BALANCES_BIND = () => [JSON.stringify(DEBT_TYPES), JSON.stringify(OWN_BALANCE_ITEMS)];

export class Account extends ApplicationModel {
  static get tableName() {
    return "accounts";
  }

  static all() {
    return this.exec(`${WITH_INSTITUTION} ${IN_NAME_ORDER}`);
  }

  /**
   * The records of `all` in the same order, in one query, each with
   * `balance`: what the account holds, or for a card or loan what it owes
   * (read through `account_figures`), and `own_balance` (1 when that is
   * worked out here, 0 when it is the bank's `current_balance`).
   */
  static withBalances() {
    return this.exec(`${WITH_BALANCES} ORDER BY listed.institution_name, listed.name`, BALANCES_BIND());
  }

  /** The record of `withBalances` of account `id`, or null. */
  static async withBalance(id) {
    const rows = await this.exec(`${WITH_BALANCES} WHERE listed.id = ?`, [...BALANCES_BIND(), id]);
    return rows[0] ?? null;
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
        `INSERT INTO plaid_items (id, user_id, institution_name, institution_id, item_id, access_token, created_at, updated_at)
VALUES (next_row_id('plaid_items'), ?, ?, ?, ?, ?, datetime('now'), datetime('now'))`,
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
