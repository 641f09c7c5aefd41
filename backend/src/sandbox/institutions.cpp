/*
 * Holds the fixed list of sandbox banks with their account templates, and the checks and lookups
 * that go with it. Routes find a bank by its id and get a pointer into the shared list, while
 * sign-ins are compared with the one accepted pair of credentials. The account words are derived
 * from AccountKind, so the list itself does not carry them.
 */
#include "sandbox/institutions.h"

#include <sodium.h>

namespace tallyfern::backend::sandbox {

const std::vector<Institution>& institutions() {
  // Built once, on the first call, and constant afterwards, so pointers and references into it
  // stay valid while the program runs.
  static const std::vector<Institution> all{
      {"ins_fernbank",
       "Fernbank",
       false,
       {{AccountKind::checking, "Everyday Checking", "Fernbank Everyday Checking Account"},
        {AccountKind::savings, "High-Yield Savings", "Fernbank High-Yield Savings Account"},
        {AccountKind::credit_card, "Cashback Visa", "Fernbank Cashback Visa Signature Card"}}},
      {"ins_meadow",
       "Meadow Credit Union",
       false,
       {{AccountKind::checking, "Share Draft Checking", "Meadow Credit Union Share Draft Account"},
        {AccountKind::savings, "Share Savings", "Meadow Credit Union Primary Share Savings"},
        {AccountKind::credit_card, "Rewards Mastercard", "Meadow Credit Union Rewards World Mastercard"}}},
      {"ins_harbor",
       "Harbor Savings (OAuth)",
       true,
       {{AccountKind::checking, "Harbor Checking", "Harbor Savings Bank Interest Checking"},
        {AccountKind::savings, "Harbor Money Market", "Harbor Savings Bank Money Market Account"},
        {AccountKind::credit_card, "Harbor Platinum Card", "Harbor Savings Bank Platinum Visa"}}},
  };
  return all;
}

// The id has to match exactly, including case; an unknown one gives nullptr, which callers must
// check.
const Institution* find_institution(std::string_view institution_id) {
  for (const auto& institution : institutions()) {
    if (institution.institution_id == institution_id) return &institution;
  }
  return nullptr;
}

bool sandbox_credentials_accepted(std::string_view username, std::string_view password) {
  // Compared in constant time, as real credentials would be.
  const auto same = [](std::string_view a, std::string_view b) {
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be equal
    // before it runs, or it would read past the shorter text.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
  };
  // Both comparisons finish before they are combined. Joined in one && expression, a wrong
  // username would skip the password check, and the timing would show which of the two was wrong.
  const bool user_ok = same(username, kSandboxUsername);
  const bool password_ok = same(password, kSandboxPassword);
  return user_ok && password_ok;
}

std::string_view account_type(AccountKind kind) { return kind == AccountKind::credit_card ? "credit" : "depository"; }

std::string_view account_subtype(AccountKind kind) {
  switch (kind) {
    case AccountKind::checking:
      return "checking";
    case AccountKind::savings:
      return "savings";
    case AccountKind::credit_card:
      return "credit card";
  }
  // Reached for a number outside the enum, which the cast from a stored kind could produce.
  return "checking";
}

}  // namespace tallyfern::backend::sandbox
