#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "capabilities/capability.h"
#include "config/settings.h"
#include "sandbox/card_confirmation.h"
#include "sandbox/card_payments.h"
#include "services/ledger.h"
#include "storage/database.h"

namespace tallyfern::backend {

// The sandbox card processor behind the "stripe" capabilities: payment
// intents, saved cards and credits to the prepaid balance, and the routes
// of the card-payment stand-in script and its frames.
class CardSandbox {
 public:
  CardSandbox(Database& database, const Ledger& ledger, const Settings& settings);

  void register_capabilities(CapabilityRegistry& registry);
  void register_routes(httplib::Server& server);

 private:
  nlohmann::json get_payment_methods(const Caller& caller, const nlohmann::json& payload);
  nlohmann::json create_payment_intent(const Caller& caller, const nlohmann::json& payload);
  nlohmann::json create_payment_intent_saved(const Caller& caller, const nlohmann::json& payload);
  nlohmann::json add_credits(const Caller& caller, const nlohmann::json& payload);

  // Refusals shared by the top-up capabilities.
  void require_open_top_ups() const;
  void require_payments() const;
  nlohmann::json balance_answer(Connection& db, const Caller& caller) const;

  Database& database_;
  const Ledger& ledger_;
  const Settings& settings_;
  sandbox::PaymentStore store_;
  sandbox::CardConfirmation confirmation_;
};

}  // namespace tallyfern::backend
