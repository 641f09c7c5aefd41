#include "services/ledger.h"

namespace tallyfern::backend {

Millicents Ledger::balance(Connection& db, std::int64_t user_id) const {
  auto row = db.query("SELECT millicents FROM balances WHERE user_id = ?1", user_id);
  // A user without a row has a balance of 0.
  return row.step() ? row.int64(0) : 0;
}

void Ledger::credit(Connection& db, std::int64_t user_id, Millicents amount) const {
  db.query(
        "INSERT INTO balances (user_id, millicents) VALUES (?1, ?2)"
        " ON CONFLICT (user_id) DO UPDATE SET millicents = balances.millicents + excluded.millicents",
        user_id, amount)
      .run();
}

bool Ledger::debit(Connection& db, std::int64_t user_id, Millicents amount) const {
  // One conditional statement: the check and the subtraction cannot be
  // separated, whoever else writes the table.
  db.query("UPDATE balances SET millicents = millicents - ?2 WHERE user_id = ?1 AND millicents >= ?2", user_id, amount)
      .run();
  // Read this right after the update, before another write on the connection replaces the count.
  // With a balance of 300, a debit of 300 changes one row and one of 301 changes none, as does a
  // missing row.
  return db.changes() == 1;
}

void Ledger::set_balance(Connection& db, std::int64_t user_id, Millicents amount) const {
  db.query(
        "INSERT INTO balances (user_id, millicents) VALUES (?1, ?2)"
        " ON CONFLICT (user_id) DO UPDATE SET millicents = excluded.millicents",
        user_id, amount)
      .run();
}

}  // namespace tallyfern::backend
