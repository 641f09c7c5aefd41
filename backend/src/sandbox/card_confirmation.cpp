/*
 * Takes a payment intent from a typed card to success, a decline or the issuer's extra step, which
 * authenticate then closes. Each entry point runs in one transaction and returns its failures
 * instead of throwing them, so the status written just before a failure answer is kept. Both ways
 * to success end in succeed. The user's balance is not touched here; that is left to add_credits
 * in CardSandbox.
 */
#include "sandbox/card_confirmation.h"

#include "sandbox/calendar.h"

namespace tallyfern::backend::sandbox {

namespace {

FrameAnswer failure(int status, std::string_view message, std::string_view code) {
  return {status, {{"error", message}, {"code", code}}};
}

nlohmann::json intent_json(std::string_view id, std::string_view status) { return {{"id", id}, {"status", status}}; }

}  // namespace

FrameAnswer CardConfirmation::confirm(Connection& db, std::string_view client_secret, const CardInput& card) const {
  return db.transaction([&]() -> FrameAnswer {
    const auto intent = store_.find_by_secret(db, client_secret);
    if (!intent) return failure(400, "No such payment intent.", "payment_intent_not_found");
    // Has to come before the card checks, since their failure path would put a paid intent back to
    // requires_payment_method.
    if (intent->status == kSucceeded) {
      return failure(400, "This payment has already succeeded.", "payment_intent_unexpected_state");
    }
    const std::chrono::year_month_day now{today()};
    if (const auto problem =
            card_problem(card, static_cast<int>(now.year()), static_cast<int>(unsigned(now.month())))) {
      // set_status also clears the authentication token, so a bad card ends an issuer's step left
      // open by an earlier attempt.
      store_.set_status(db, intent->id, kRequiresPaymentMethod);
      return failure(402, *problem, "invalid_card");
    }
    switch (card_outcome(card.number)) {
      case CardOutcome::succeeds:
        return succeed(db, *intent, summarise(card));
      case CardOutcome::needs_authentication: {
        // The card summary is stored with the intent because authenticate later receives just the
        // token and a flag.
        const auto token = store_.require_authentication(db, intent->id, summarise(card));
        auto waiting = intent_json(intent->id, kRequiresAction);
        waiting["amount"] = intent->amount_cents;
        return {200,
                {{"payment_intent", std::move(waiting)},
                 {"next_action", {{"type", "authenticate"}, {"authentication_token", token}}}}};
      }
      case CardOutcome::declined:
        break;
    }
    store_.set_status(db, intent->id, kRequiresPaymentMethod);
    return failure(402, "Your card was declined.", "card_declined");
  });
}

FrameAnswer CardConfirmation::authenticate(Connection& db, std::string_view authentication_token, bool passed) const {
  return db.transaction([&]() -> FrameAnswer {
    const auto intent = store_.find_by_authentication(db, authentication_token);
    if (!intent || !intent->card) {
      return failure(400, "This authentication has expired or was already answered.", "authentication_not_found");
    }
    if (passed) return succeed(db, *intent, *intent->card);
    store_.set_status(db, intent->id, kRequiresPaymentMethod);
    return failure(402, "We are unable to authenticate your payment method.", "authentication_failed");
  });
}

// Expects to run inside the caller's transaction. save_card opens another one within it, so
// transactions must be able to nest.
FrameAnswer CardConfirmation::succeed(Connection& db, const PaymentIntent& intent, const CardSummary& card) const {
  store_.set_status(db, intent.id, kSucceeded);
  store_.save_card(db, intent.user_id, card);
  return {200, {{"payment_intent", intent_json(intent.id, kSucceeded)}}};
}

}  // namespace tallyfern::backend::sandbox
