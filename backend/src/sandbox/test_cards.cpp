/*
 * Judges a typed card in two separate steps: card_problem checks that it is well formed, and
 * card_outcome picks the result by exact number. The brand comes from the leading digits and
 * serves both the security code check and the summary, so the two agree.
 */
#include "sandbox/test_cards.h"

#include <algorithm>

namespace tallyfern::backend::sandbox {

namespace {

bool digits_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Luhn check: from the right, every second digit is doubled, less 9 when above 9. In
// 4242424242424242 each pair gives 8 + 2, so the sum is 80 and passes. The characters must already
// be known to be digits.
bool luhn_valid(std::string_view number) {
  int sum = 0;
  bool twice = false;
  for (auto it = number.rbegin(); it != number.rend(); ++it) {
    int digit = *it - '0';
    if (twice) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
    twice = !twice;
  }
  return sum % 10 == 0;
}

std::string brand_of(std::string_view number) {
  if (number.starts_with("4")) return "visa";
  if (number.starts_with("34") || number.starts_with("37")) return "amex";
  if (number.starts_with("6011") || number.starts_with("65")) return "discover";
  if (number.size() >= 2) {
    const int two = (number[0] - '0') * 10 + (number[1] - '0');
    if (two >= 51 && two <= 55) return "mastercard";
    if (two >= 22 && two <= 27) return "mastercard";
  }
  return "unknown";
}

}  // namespace

std::optional<std::string> card_problem(const CardInput& card, int current_year, int current_month) {
  if (card.number.size() < 13 || card.number.size() > 19 || !digits_only(card.number) || !luhn_valid(card.number)) {
    return "Your card number is invalid.";
  }
  // A card is good through its expiry month: in June 2030, 6/2030 passes and 5/2030 fails.
  if (card.exp_month < 1 || card.exp_month > 12 || card.exp_year < current_year || card.exp_year > current_year + 50 ||
      (card.exp_year == current_year && card.exp_month < current_month)) {
    return "Your card's expiration date is invalid.";
  }
  // The number has passed its checks by now, so brand_of sees only digits.
  const std::size_t cvc_length = brand_of(card.number) == "amex" ? 4 : 3;
  if (card.cvc.size() != cvc_length || !digits_only(card.cvc)) return "Your card's security code is invalid.";
  return std::nullopt;
}

CardOutcome card_outcome(std::string_view number) {
  if (number == "4242424242424242" || number == "5555555555554444") return CardOutcome::succeeds;
  if (number == "4000002500003155") return CardOutcome::needs_authentication;
  return CardOutcome::declined;
}

CardSummary summarise(const CardInput& card) {
  // A number shorter than four characters is kept whole, as substr would otherwise get a wrapped
  // start position.
  const auto last4 = card.number.size() >= 4 ? card.number.substr(card.number.size() - 4) : card.number;
  return {brand_of(card.number), last4, card.exp_month, card.exp_year};
}

}  // namespace tallyfern::backend::sandbox
