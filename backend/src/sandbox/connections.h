#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/calendar.h"
#include "sandbox/institutions.h"
#include "storage/database.h"

namespace tallyfern::backend::sandbox {

// A bank connection of one user: what `exchange_token` creates and every
// later bank call names by `external_id`.
struct BankConnection {
  std::string external_id;
  std::int64_t user_id = 0;
  std::string institution_id;
  // The last day whose activity is in the feed.
  Day generated_through;
};

struct BankAccount {
  std::string plaid_account_id;
  AccountKind kind;
  std::string name;
  std::string official_name;
  double current_balance = 0;
  std::optional<double> available_balance;
  std::string mask;

  // The account as `get_accounts` answers it.
  nlohmann::json to_json() const;
};

// Connections and their accounts (tables bank_connections, bank_accounts).
class Connections {
 public:
  // A new connection of the user at the institution, with a checking, a
  // savings and a credit-card account. `generated_through` starts the day
  // before `first_day`, so that the caller fills in the history.
  BankConnection create(Connection& db, std::int64_t user_id, const Institution& institution, Day first_day) const;
  // The connection when it exists and belongs to the user; nullopt otherwise,
  // so that another user's id looks exactly like an unknown one.
  std::optional<BankConnection> find_owned(Connection& db, std::string_view external_id, std::int64_t user_id) const;
  // Any user's connection (sandbox control only).
  std::optional<BankConnection> find(Connection& db, std::string_view external_id) const;
  // find() with the row locked until the transaction ends, so that one
  // server at a time brings the connection's activity up to date.
  std::optional<BankConnection> lock(Connection& db, std::string_view external_id) const;
  void set_generated_through(Connection& db, std::string_view external_id, Day day) const;

  std::vector<BankAccount> accounts(Connection& db, std::string_view external_id) const;
};

}  // namespace tallyfern::backend::sandbox
