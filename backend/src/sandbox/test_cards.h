#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyfern::backend::sandbox {

// What the sandbox card processor does with a card number.
enum class CardOutcome {
  succeeds,             // 4242 4242 4242 4242 and other listed good cards
  declined,             // 4000 0000 0000 0002, and every card not listed
  needs_authentication  // 4000 0025 0000 3155: the issuer asks for a step
};

// A card as typed into the card frame.
struct CardInput {
  std::string number;  // digits only, spaces already removed
  int exp_month = 0;
  int exp_year = 0;  // four digits
  std::string cvc;
};

// What is kept of a card: never the number or the CVC.
struct CardSummary {
  std::string brand;  // "visa", "mastercard", "amex", "discover" or "unknown"
  std::string last4;
  int exp_month = 0;
  int exp_year = 0;
};

// The message for a card that cannot be charged as typed (bad number,
// expiry or CVC), or nullopt when it is well formed.
std::optional<std::string> card_problem(const CardInput& card, int current_year, int current_month);

CardOutcome card_outcome(std::string_view number);
CardSummary summarise(const CardInput& card);

}  // namespace tallyfern::backend::sandbox
