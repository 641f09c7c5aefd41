// What each paid call of the billing page's usage list reads as: the
// backend's capability names are for programs, these are for people.

const USAGE_NAMES = Object.freeze({
  sync_transactions: "Bank transactions",
  get_transactions: "Past bank transactions",
  get_accounts: "Bank accounts",
  link_session: "Bank link started",
  exchange_token: "Bank connected",
  get_balance: "Balance",
  get_usage_logs: "Usage list",
  get_payment_methods: "Saved cards",
  create_payment_intent: "Card payment",
  create_payment_intent_saved: "Saved card payment",
  add_credits: "Credits added",
});

/** The readable name of a capability; one the app does not know reads as its own name. */
export function usageName(capability) {
  const name = String(capability ?? "");
  return Object.hasOwn(USAGE_NAMES, name) ? USAGE_NAMES[name] : name;
}
