#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyfern::backend::sandbox {

// The kinds of account every sandbox connection has, in this order.
enum class AccountKind { checking, savings, credit_card };

struct AccountTemplate {
  AccountKind kind;
  std::string name;
  std::string official_name;
};

// A made-up bank of the sandbox. Institutions with `oauth` set sign the user
// in on their own pages instead of inside Link.
struct Institution {
  std::string institution_id;
  std::string name;
  bool oauth = false;
  std::vector<AccountTemplate> accounts;
};

const std::vector<Institution>& institutions();
const Institution* find_institution(std::string_view institution_id);

// The one pair of sandbox credentials that Link institutions accept.
inline constexpr std::string_view kSandboxUsername = "user_good";
inline constexpr std::string_view kSandboxPassword = "pass_good";
bool sandbox_credentials_accepted(std::string_view username, std::string_view password);

// Plaid's type and subtype words for an account kind.
std::string_view account_type(AccountKind kind);
std::string_view account_subtype(AccountKind kind);

}  // namespace tallyfern::backend::sandbox
