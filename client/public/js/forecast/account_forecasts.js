// The forecasts the accounts page and the dashboard show: one per account
// that has schedules, from the balance the page shows for it.

import { BalanceForecast } from "../mvc/models/balance_forecast.js";
import { shownBalance } from "../mvc/account_figures.js";
import { addDays, localToday, occurrences } from "../schedules/recurrence.js";
import { projectBalance } from "./projection.js";

/**
 * [{ account, forecast }] for the accounts (read by `Account.withBalances`,
 * in their order) that have at least one schedule; see projectBalance.
 */
export async function accountForecasts(accounts, today = localToday()) {
  const { schedulesByAccount, posted } = await BalanceForecast.read(addDays(today, 1));
  return accounts
    .filter((account) => schedulesByAccount.has(account.id))
    .map((account) => {
      const { amount, owed } = shownBalance(account);
      const schedules = schedulesByAccount.get(account.id);
      return { account, forecast: projectBalance({ balance: amount, owed, schedules, posted, today, occurrences }) };
    });
}
