// What an account's balance means and what the accounts add up to. The
// accounts page, the dashboard and the reports all show these figures, so
// they are worked out here and nowhere else.

// Cards and loans are debts: their balance is the amount owed.
export const DEBT_TYPES = Object.freeze(["credit", "loan"]);

// Balances are sums of floats; what the user sees is taken at cents.
const cents = (amount) => {
  const rounded = Math.round(amount * 100) / 100;
  return rounded === 0 ? 0 : rounded;
};

const amountOf = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function isDebt(accountType) {
  return DEBT_TYPES.includes(accountType);
}

/**
 * One account's balance as pages show it: { amount, owed }. `amount` is the
 * account's `balance` (as `Account.withBalances` reads it; 0 when missing):
 * the money held for an asset, the amount owed for a debt (`owed` true).
 */
export function shownBalance(account) {
  return { amount: cents(amountOf(account.balance)), owed: isDebt(account.account_type) };
}

/**
 * { assets, liabilities, net } over accounts read by `Account.withBalances`:
 * assets are every account that is no debt (cash and investments too),
 * liabilities what the cards and loans owe, net = assets − liabilities.
 */
export function netWorth(accounts) {
  let assets = 0;
  let liabilities = 0;
  for (const account of accounts) {
    const { amount, owed } = shownBalance(account);
    if (owed) liabilities += amount;
    else assets += amount;
  }
  return { assets: cents(assets), liabilities: cents(liabilities), net: cents(assets - liabilities) };
}
