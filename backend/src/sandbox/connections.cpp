#include "sandbox/connections.h"

#include "sandbox/bank_activity.h"
#include "sandbox/tokens.h"

namespace tallyfern::backend::sandbox {

namespace {

// Relies on the column order external_id, user_id, institution_id, generated_through, which both
// find queries select. A stored date that does not parse becomes the default Day{} instead of an
// error.
BankConnection read_connection(Statement& row) {
  return {row.text(0), row.int64(1), row.text(2), parse_day(row.text(3)).value_or(Day{})};
}

}  // namespace

// The type and subtype words are worked out from kind and are not stored. An account without an
// available balance still has the key, with a JSON null as its value.
nlohmann::json BankAccount::to_json() const {
  return {{"plaid_account_id", plaid_account_id},
          {"name", name},
          {"official_name", official_name},
          {"account_type", account_type(kind)},
          {"subtype", account_subtype(kind)},
          {"current_balance", current_balance},
          {"available_balance", available_balance ? nlohmann::json(*available_balance) : nlohmann::json()},
          {"mask", mask}};
}

BankConnection Connections::create(Connection& db, std::int64_t user_id, const Institution& institution,
                                   Day first_day) const {
  // The stored day is the last one already covered, so it lies one day before the first day to
  // fill: a first_day of 2024-03-01 stores 2024-02-29.
  BankConnection connection{random_token("item-sandbox-", 18), user_id, institution.institution_id,
                            first_day - std::chrono::days{1}};
  // One seed, taken from the new external_id, serves all the accounts; the kind passed next to it
  // tells their balances and masks apart.
  const auto seed = activity_seed(connection.external_id);
  // One transaction keeps a failed account insert from leaving a connection with some of its
  // accounts missing. The connection row goes first because bank_accounts refers to it.
  db.transaction([&] {
    db.query(
          "INSERT INTO bank_connections (external_id, user_id, institution_id, generated_through) VALUES (?, ?, ?, ?)",
          connection.external_id, user_id, institution.institution_id, format_day(connection.generated_through))
        .run();
    for (const auto& account : institution.accounts) {
      const auto balances = opening_balances(seed, account.kind);
      // The kind is saved as its enum number, so reordering AccountKind would change the meaning
      // of rows already stored.
      db.query(
            "INSERT INTO bank_accounts (plaid_account_id, external_id, kind, name, official_name, current_balance, "
            "available_balance, mask) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            random_token("acc-", 18), connection.external_id, static_cast<int>(account.kind), account.name,
            account.official_name, balances.current, balances.available, account_mask(seed, account.kind))
          .run();
    }
  });
  return connection;
}

std::optional<BankConnection> Connections::find_owned(Connection& db, std::string_view external_id,
                                                      std::int64_t user_id) const {
  auto row = db.query(
      "SELECT external_id, user_id, institution_id, generated_through FROM bank_connections "
      "WHERE external_id = ? AND user_id = ?",
      external_id, user_id);
  if (!row.step()) return std::nullopt;
  return read_connection(row);
}

std::optional<BankConnection> Connections::find(Connection& db, std::string_view external_id) const {
  auto row = db.query(
      "SELECT external_id, user_id, institution_id, generated_through FROM bank_connections WHERE external_id = ?",
      external_id);
  if (!row.step()) return std::nullopt;
  return read_connection(row);
}

std::optional<BankConnection> Connections::lock(Connection& db, std::string_view external_id) const {
  auto row = db.query(std::string("SELECT external_id, user_id, institution_id, generated_through FROM bank_connections"
                                  " WHERE external_id = ?") +
                          std::string(db.row_lock()),
                      external_id);
  if (!row.step()) return std::nullopt;
  return read_connection(row);
}

// An external_id without a row changes nothing and is not reported to the caller.
void Connections::set_generated_through(Connection& db, std::string_view external_id, Day day) const {
  db.query("UPDATE bank_connections SET generated_through = ? WHERE external_id = ?", format_day(day), external_id)
      .run();
}

// Sorting by the kind number gives checking, savings, credit card. An unknown external_id gives an
// empty list.
std::vector<BankAccount> Connections::accounts(Connection& db, std::string_view external_id) const {
  auto rows = db.query(
      "SELECT plaid_account_id, kind, name, official_name, current_balance, available_balance, mask "
      "FROM bank_accounts WHERE external_id = ? ORDER BY kind",
      external_id);
  std::vector<BankAccount> out;
  while (rows.step()) {
    out.push_back({rows.text(0), static_cast<AccountKind>(rows.int64(1)), rows.text(2), rows.text(3), rows.real(4),
                   rows.is_null(5) ? std::nullopt : std::optional<double>(rows.real(5)), rows.text(6)});
  }
  return out;
}

}  // namespace tallyfern::backend::sandbox
