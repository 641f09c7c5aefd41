// The accounts page: connected institutions with their accounts, and
// disconnecting one together with its accounts and transactions.

import { ApplicationController } from "./application_controller.js";
import { Account, PlaidItem, Transaction } from "../models/index.js";
import { dbRun } from "../../db.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { accountsPage } from "../views/accounts/index.js";
import { accountForecasts } from "../../forecast/account_forecasts.js";
import { drawForecastCharts } from "../views/forecast/chart.js";

const ACCOUNTS_PATH = "/accounts";

export class AccountsController extends ApplicationController {
  async index() {
    const [items, accounts] = await Promise.all([PlaidItem.all(), Account.withBalances()]);
    const accountsByItem = new Map();
    for (const account of accounts) {
      if (!accountsByItem.has(account.plaid_item_id)) accountsByItem.set(account.plaid_item_id, []);
      accountsByItem.get(account.plaid_item_id).push(account);
    }
    const syncItems = items.filter((item) => item.proxy_external_id);
    const forecasts = await accountForecasts(accounts);
    this.render(accountsPage({ items, accountsByItem, syncItems, forecasts }));
    const charts = drawForecastCharts(forecasts);
    // A chart keeps its canvas and a resize observer until destroyed.
    this.releaseOnLeave(() => charts.forEach((chart) => chart.destroy()));
    for (const button of this.mainContent.querySelectorAll("[data-disconnect-item]")) {
      button.addEventListener("click", () => this.#disconnect(button.dataset.itemId, button.dataset.institutionName));
    }
  }

  async show() {
    this.navigate(ACCOUNTS_PATH);
  }

  // Internal

  // Local only: the backend keeps the connection and its external id.
  async #disconnect(itemId, institutionName) {
    const accounts = (await Account.all()).filter((account) => String(account.plaid_item_id) === itemId);
    const liveCounts = await Promise.all(accounts.map(async (account) => (await Transaction.forAccount(account.id)).length));
    const transactionCount = liveCounts.reduce((sum, count) => sum + count, 0);
    if (!(await confirmDialog(disconnectQuestion(institutionName, accounts.length, transactionCount)))) return;

    for (const account of accounts) {
      // Soft-deleted rows go too: nothing may point at an account that is gone.
      await dbRun("DELETE FROM transactions WHERE account_id = ?", [account.id]);
      await Account.destroy(account.id);
    }
    await PlaidItem.destroy(itemId);
    this.navigate(ACCOUNTS_PATH);
  }
}

function disconnectQuestion(institutionName, accountCount, transactionCount) {
  const plural = (count, word) => `${count} ${word}${count === 1 ? "" : "s"}`;
  return (
    `Disconnect ${institutionName}?\n\n` +
    `This will permanently delete ${plural(accountCount, "account")} and ${plural(transactionCount, "transaction")}.\n\n` +
    "This cannot be undone."
  );
}
