#include "sandbox/card_sandbox.h"

#include <sodium.h>

#include "sandbox/calendar.h"
#include "sandbox/payload.h"
#include "sandbox/refusal.h"

namespace tallyfern::backend {

using namespace sandbox;

namespace {

// The sandbox's publishable key: public by nature, like any publishable key.
constexpr char kPublishableKey[] = "pk_sandbox_tallyfern";
// Both bounds are in cents, so a top-up runs from 0.50 to 1,000 dollars.
constexpr std::int64_t kLeastTopUpCents = 50;
constexpr std::int64_t kMostTopUpCents = 100'000;

std::int64_t top_up_cents(const nlohmann::json& payload) {
  return required_integer(payload, "amount_cents", kLeastTopUpCents, kMostTopUpCents);
}

// A card is good through the whole of its expiry month, counted in UTC: one that expires in 6/2030
// still passes on 30 June 2030 and fails from 1 July.
bool expired(const CardSummary& card) {
  const std::chrono::year_month_day now{today()};
  const int year = static_cast<int>(now.year());
  const int month = static_cast<int>(unsigned(now.month()));
  return card.exp_year < year || (card.exp_year == year && card.exp_month < month);
}

}  // namespace

CardSandbox::CardSandbox(Database& database, const Ledger& ledger, const Settings& settings)
    : database_(database), ledger_(ledger), settings_(settings), confirmation_(store_) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

void CardSandbox::register_capabilities(CapabilityRegistry& registry) {
  // The registered handler holds this, so the sandbox must live as long as the registry can call
  // it.
  const auto add = [&](const char* name, nlohmann::json (CardSandbox::*method)(const Caller&, const nlohmann::json&)) {
    registry.add(
        refusable_capability(name, "stripe", [this, method](const Caller& caller, const nlohmann::json& payload) {
          return (this->*method)(caller, payload);
        }));
  };
  add("get_payment_methods", &CardSandbox::get_payment_methods);
  add("create_payment_intent", &CardSandbox::create_payment_intent);
  add("create_payment_intent_saved", &CardSandbox::create_payment_intent_saved);
  add("add_credits", &CardSandbox::add_credits);
}

void CardSandbox::require_open_top_ups() const {
  if (!settings_.top_ups_open) throw Refusal(403, "Top-ups are in beta", "beta_mode");
}

// Kept apart from the top-up check because add_credits also has to work on a server with payments
// off.
void CardSandbox::require_payments() const {
  if (!settings_.payments) throw Refusal(403, "Card payments are off on this server", "payments_off");
}

// Reads through the Connection it is given, so a call inside a transaction sees the credit just
// made there.
nlohmann::json CardSandbox::balance_answer(Connection& db, const Caller& caller) const {
  return {{"balance_dollars", Ledger::dollars(ledger_.balance(db, caller.user_id))}};
}

nlohmann::json CardSandbox::get_payment_methods(const Caller& caller, const nlohmann::json&) {
  const auto methods = database_.with([&](Connection& db) { return store_.methods(db, caller.user_id); });
  auto list = nlohmann::json::array();
  for (const auto& method : methods) list.push_back(method.to_json());
  nlohmann::json answer{{"has_saved_method", !methods.empty()}, {"payment_methods", std::move(list)}};
  // Without payments the page offers developer credits instead of a card.
  if (settings_.payments) answer["publishable_key"] = kPublishableKey;
  return answer;
}

// Creates the intent without touching the balance. The amount stored now is the one add_credits
// will later insist on.
nlohmann::json CardSandbox::create_payment_intent(const Caller& caller, const nlohmann::json& payload) {
  require_open_top_ups();
  require_payments();
  const auto amount = top_up_cents(payload);
  const auto intent = database_.with([&](Connection& db) { return store_.create_intent(db, caller.user_id, amount); });
  return {{"client_secret", intent.client_secret}, {"payment_intent_id", intent.id}};
}

nlohmann::json CardSandbox::create_payment_intent_saved(const Caller& caller, const nlohmann::json& payload) {
  require_open_top_ups();
  require_payments();
  const auto amount = top_up_cents(payload);
  return database_.with([&](Connection& db) {
    // The charge is recorded as already credited, so it must not be stored without the ledger
    // credit below; the shared transaction ties the two together.
    return db.transaction([&] {
      const auto method = store_.default_method(db, caller.user_id);
      if (!method) throw Refusal(400, "No saved payment method", "no_saved_method");
      if (expired(method->card)) throw Refusal(402, "Your card has expired.", "expired_card");
      const auto id = store_.record_saved_charge(db, caller.user_id, amount, *method);
      // Requests and intents count in cents while the ledger is credited in millicents, hence the
      // factor.
      ledger_.credit(db, caller.user_id, amount * kMillicentsPerCent);
      auto answer = balance_answer(db, caller);
      answer["payment_intent_id"] = id;
      return answer;
    });
  });
}

nlohmann::json CardSandbox::add_credits(const Caller& caller, const nlohmann::json& payload) {
  require_open_top_ups();
  const auto amount = top_up_cents(payload);
  const auto intent_id = optional_text(payload, "payment_intent_id");
  // Credits without a payment would let anyone fill their own balance; they
  // exist only on a server that takes no payments.
  if (!intent_id && settings_.payments) {
    throw Refusal(403, "Credits need a card payment: give its payment_intent_id", "payment_required");
  }
  return database_.with([&](Connection& db) {
    return db.transaction([&] {
      // A given id goes through all the checks even when payments are off; just a request without
      // one skips them.
      if (intent_id) {
        const auto intent = store_.find(db, *intent_id);
        // Another user's payment gets the same answer as an unknown id, so the reply does not
        // reveal that it exists.
        if (!intent || intent->user_id != caller.user_id) {
          throw Refusal(404, "Payment not found", "payment_not_found");
        }
        if (intent->status != kSucceeded) throw Refusal(400, "The payment has not succeeded", "payment_not_succeeded");
        // The ledger is credited with the requested amount, so it has to equal the paid one: an
        // intent for 500 cents cannot be claimed as 600.
        if (intent->amount_cents != amount) {
          throw Refusal(400, "The amount does not match the payment", "amount_mismatch");
        }
        // The status was checked above, so false here means that the credit was given before.
        // Marking comes ahead of the ledger call, so a repeated request stops before it changes
        // the balance.
        if (!store_.mark_credited(db, intent->id)) {
          throw Refusal(409, "This payment has already been credited", "already_credited");
        }
      }
      ledger_.credit(db, caller.user_id, amount * kMillicentsPerCent);
      return balance_answer(db, caller);
    });
  });
}

}  // namespace tallyfern::backend
