#pragma once

#include <cstdint>

#include "storage/database.h"

namespace tallyfern::backend {

// Money is kept in whole millicents (1/1000 of a cent), so fractional prices
// add up exactly.
using Millicents = std::int64_t;
inline constexpr Millicents kMillicentsPerCent = 1000;
inline constexpr Millicents kMillicentsPerDollar = 100 * kMillicentsPerCent;

// Each user's prepaid balance. Callers run inside Database::with so that a
// read and the write that depends on it are one step.
class Ledger {
 public:
  Millicents balance(Connection& db, std::int64_t user_id) const;
  // Adds to the balance (a top-up); amount > 0.
  void credit(Connection& db, std::int64_t user_id, Millicents amount) const;
  // Takes amount from the balance when it covers it; false (and nothing
  // taken) otherwise.
  bool debit(Connection& db, std::int64_t user_id, Millicents amount) const;
  // Sets the balance (sandbox control, new accounts).
  void set_balance(Connection& db, std::int64_t user_id, Millicents amount) const;

  static double dollars(Millicents amount) { return static_cast<double>(amount) / kMillicentsPerDollar; }
};

}  // namespace tallyfern::backend
