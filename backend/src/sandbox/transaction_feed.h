#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/calendar.h"
#include "storage/database.h"

namespace tallyfern::backend::sandbox {

struct BankTransaction {
  std::string plaid_transaction_id;
  std::string plaid_account_id;
  double amount = 0;  // positive: money out
  std::string date;   // YYYY-MM-DD
  std::string name;
  std::optional<std::string> merchant_name;
  bool pending = false;
  nlohmann::json category = nlohmann::json::array();  // a list of texts, or one text
  // The day a pending transaction posts by itself; none: only sandbox
  // control settles it.
  std::optional<std::string> settles_on;

  // The transaction record of the wire contract.
  nlohmann::json to_json() const;
};

// The transactions of each connection, and the log of their changes that
// `sync_transactions` pages through (tables bank_transactions and
// bank_changes). Every change gets the next sequence number; a sync position
// is the last sequence number a client has seen.
class TransactionFeed {
 public:
  // Stores a new transaction under a fresh id and logs it as added.
  BankTransaction add(Connection& db, std::string_view external_id, BankTransaction transaction) const;
  // The transaction when it belongs to the connection and is not removed.
  std::optional<BankTransaction> find(Connection& db, std::string_view external_id, std::string_view id) const;
  // Overwrites a live transaction and logs it as modified.
  void modify(Connection& db, std::string_view external_id, const BankTransaction& updated) const;
  // Marks a live transaction removed and logs the removal.
  void remove(Connection& db, std::string_view external_id, std::string_view id) const;
  // A pending transaction posts the way banks do it: the pending one is
  // removed and a posted copy is added under a new id, which is returned.
  BankTransaction settle(Connection& db, std::string_view external_id, const BankTransaction& pending) const;
  // Pending transactions due to post by themselves on or before the day.
  std::vector<BankTransaction> due_to_settle(Connection& db, std::string_view external_id, Day day) const;

  struct Change {
    std::string kind;  // "added", "modified" or "removed"
    // The record as JSON text, as stored: the server wrote it with
    // nlohmann::json, so it is written out as it is.
    std::string record;
  };
  struct ChangePage {
    std::vector<Change> changes;
    std::int64_t last_sequence = 0;  // of the last change in the page, else the position asked from
    bool has_more = false;
  };
  ChangePage changes_after(Connection& db, std::string_view external_id, std::int64_t sequence, int limit) const;
  // The sequence number of the connection's latest change, 0 when none.
  std::int64_t latest_sequence(Connection& db, std::string_view external_id) const;

  struct RangePage {
    std::vector<BankTransaction> transactions;
    std::int64_t total = 0;
  };
  // Live transactions dated from..to (inclusive), newest first.
  RangePage between(Connection& db, std::string_view external_id, std::string_view from, std::string_view to,
                    std::int64_t offset, int limit) const;
};

}  // namespace tallyfern::backend::sandbox
