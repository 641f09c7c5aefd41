#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "sandbox/card_payments.h"
#include "sandbox/test_cards.h"
#include "storage/database.h"

namespace tallyfern::backend::sandbox {

// What the card frame or the authentication frame gets back: the status
// and either {"payment_intent": {id, status}, "next_action"?} or
// {"error", "code"}.
struct FrameAnswer {
  int status = 200;
  nlohmann::json body;
};

// The processor's side of confirming a payment intent with a card typed into
// the card frame, and of the issuer's extra step for cards that ask for one.
// A confirmed card becomes the user's default payment method.
class CardConfirmation {
 public:
  explicit CardConfirmation(const PaymentStore& store) : store_(store) {}

  FrameAnswer confirm(Connection& db, std::string_view client_secret, const CardInput& card) const;
  FrameAnswer authenticate(Connection& db, std::string_view authentication_token, bool passed) const;

 private:
  FrameAnswer succeed(Connection& db, const PaymentIntent& intent, const CardSummary& card) const;

  const PaymentStore& store_;
};

}  // namespace tallyfern::backend::sandbox
