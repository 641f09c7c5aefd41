#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/test_cards.h"
#include "storage/database.h"

namespace tallyfern::backend::sandbox {

// Payment intent statuses, with the processor's words.
inline constexpr char kRequiresPaymentMethod[] = "requires_payment_method";
inline constexpr char kRequiresAction[] = "requires_action";
inline constexpr char kSucceeded[] = "succeeded";

struct PaymentIntent {
  std::string id;
  std::int64_t user_id = 0;
  std::int64_t amount_cents = 0;
  std::string status;
  bool credited = false;
  // The card being confirmed while the issuer's step is open.
  std::optional<CardSummary> card;
};

struct PaymentMethod {
  std::string id;
  bool is_default = false;
  CardSummary card;

  nlohmann::json to_json() const;
};

// Payment intents and saved cards (tables card_payment_intents and
// card_payment_methods). Client secrets and authentication tokens are stored
// only as hashes.
class PaymentStore {
 public:
  struct NewIntent {
    std::string id;
    std::string client_secret;
  };
  NewIntent create_intent(Connection& db, std::int64_t user_id, std::int64_t amount_cents) const;
  // An intent charged at once to a saved card, already credited.
  std::string record_saved_charge(Connection& db, std::int64_t user_id, std::int64_t amount_cents,
                                  const PaymentMethod& method) const;

  std::optional<PaymentIntent> find(Connection& db, std::string_view id) const;
  std::optional<PaymentIntent> find_by_secret(Connection& db, std::string_view client_secret) const;
  // The intent waiting for the issuer's step that the token belongs to.
  std::optional<PaymentIntent> find_by_authentication(Connection& db, std::string_view token) const;

  // Puts the intent into requires_action for the card; returns the token
  // that opens the issuer's step.
  std::string require_authentication(Connection& db, std::string_view id, const CardSummary& card) const;
  void set_status(Connection& db, std::string_view id, std::string_view status) const;
  // Marks a succeeded intent credited; false when it was already.
  bool mark_credited(Connection& db, std::string_view id) const;

  // Saves the card as the user's default method (a card saved before with the
  // same brand, digits and expiry is reused).
  PaymentMethod save_card(Connection& db, std::int64_t user_id, const CardSummary& card) const;
  std::vector<PaymentMethod> methods(Connection& db, std::int64_t user_id) const;
  std::optional<PaymentMethod> default_method(Connection& db, std::int64_t user_id) const;
};

}  // namespace tallyfern::backend::sandbox
