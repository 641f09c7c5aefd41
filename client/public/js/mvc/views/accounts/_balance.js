// One account's balance, drawn the same way wherever accounts are listed:
// what an asset holds, or what a card or loan owes.

import { formatCurrency } from "../../../../slabkit/slabkit.js";
import { shownBalance } from "../../account_figures.js";

/** The balance of an account read by `Account.withBalances`, as markup. */
export function accountBalance(account) {
  const { amount, owed } = shownBalance(account);
  return balanceMarkup(amount, owed);
}

/** An amount held, or owed when `owed` is true, as markup. */
export function balanceMarkup(amount, owed) {
  if (!owed) {
    const tone = amount < 0 ? " text-red-700" : "";
    return `<span class="account-balance font-bold${tone}">${formatCurrency(amount)}</span>`;
  }
  // A card paid beyond what was owed holds money for its holder.
  if (amount < 0) return `<span class="account-balance font-bold text-green-700">${formatCurrency(-amount)} credit</span>`;
  const tone = amount > 0 ? " text-red-700" : "";
  return `<span class="account-balance font-bold${tone}">${formatCurrency(amount)} owed</span>`;
}
