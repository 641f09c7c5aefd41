#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/calendar.h"
#include "sandbox/institutions.h"

namespace tallyfern::backend::sandbox {

// One transaction of the made-up activity of a connection, before it has an
// id. Amounts follow Plaid's sign: positive is money out, negative money in.
struct Activity {
  AccountKind account;
  double amount;
  std::string name;
  std::optional<std::string> merchant_name;
  std::vector<std::string> category;
  // Card purchases and bills show as pending for a day or two before they
  // post; payroll, rent and transfers post at once.
  bool settles_later = false;
};

struct OpeningBalances {
  double current = 0;
  std::optional<double> available;
};

// The seed of a connection's activity: the same external id always gives the
// same masks, balances and transactions.
std::uint64_t activity_seed(std::string_view external_id);

// What happened in a connection's accounts on one day.
std::vector<Activity> activity_on(std::uint64_t seed, Day day);
// `count` everyday purchases (groceries, coffee, fuel...), for sandbox control.
std::vector<Activity> extra_purchases(std::uint64_t seed, int count);

// A four-digit account mask and the balances an account opens with.
std::string account_mask(std::uint64_t seed, AccountKind kind);
OpeningBalances opening_balances(std::uint64_t seed, AccountKind kind);

}  // namespace tallyfern::backend::sandbox
