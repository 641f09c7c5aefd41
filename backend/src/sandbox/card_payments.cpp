#include "sandbox/card_payments.h"

#include "sandbox/tokens.h"

namespace tallyfern::backend::sandbox {

namespace {

// read_intent picks these columns by position, so the order here and the indexes there must change
// together.
constexpr char kIntentColumns[] =
    "id, user_id, amount_cents, status, credited, card_brand, card_last4, card_exp_month, card_exp_year";

PaymentIntent read_intent(Statement& row) {
  PaymentIntent out{row.text(0), row.int64(1), row.int64(2), row.text(3), row.int64(4) != 0, std::nullopt};
  // The four card columns are written together, so a null brand stands for no card at all.
  // set_status leaves them in place, which means a card can still be present after the issuer's
  // step has ended.
  if (!row.is_null(5)) {
    out.card = CardSummary{row.text(5), row.text(6), static_cast<int>(row.int64(7)), static_cast<int>(row.int64(8))};
  }
  return out;
}

// Takes over the temporary statement so that it stays alive while the row is read. One step is
// enough, as the lookups match on a primary key or a unique column.
std::optional<PaymentIntent> one_intent(Statement&& row) {
  if (!row.step()) return std::nullopt;
  return read_intent(row);
}

// Expects id, is_default, brand, last4, exp_month and exp_year in that order from the query.
PaymentMethod read_method(Statement& row) {
  return {row.text(0), row.int64(1) != 0,
          CardSummary{row.text(2), row.text(3), static_cast<int>(row.int64(4)), static_cast<int>(row.int64(5))}};
}

}  // namespace

nlohmann::json PaymentMethod::to_json() const {
  return {{"id", id},
          {"is_default", is_default},
          {"brand", card.brand},
          {"last4", card.last4},
          {"exp_month", card.exp_month},
          {"exp_year", card.exp_year}};
}

PaymentStore::NewIntent PaymentStore::create_intent(Connection& db, std::int64_t user_id,
                                                    std::int64_t amount_cents) const {
  NewIntent out;
  out.id = random_token("pi_", 18);
  // This return value is the only chance to hand out the secret, as the row keeps just its hash.
  // The intent's id is readable at the front of it.
  out.client_secret = out.id + "_secret_" + random_token("", 24);
  db.query("INSERT INTO card_payment_intents (id, user_id, amount_cents, secret_hash, status) VALUES (?, ?, ?, ?, ?)",
           out.id, user_id, amount_cents, token_hash(out.client_secret), kRequiresPaymentMethod)
      .run();
  return out;
}

// The row has no secret hash, so find_by_secret cannot reach it and it cannot be confirmed again.
// As credited is already 1, passing its id to add_credits is refused. The caller must credit the
// ledger in the same transaction.
std::string PaymentStore::record_saved_charge(Connection& db, std::int64_t user_id, std::int64_t amount_cents,
                                              const PaymentMethod& method) const {
  auto id = random_token("pi_", 18);
  db.query(
        "INSERT INTO card_payment_intents (id, user_id, amount_cents, status, credited, card_brand, card_last4, "
        "card_exp_month, card_exp_year, payment_method_id) VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
        id, user_id, amount_cents, kSucceeded, method.card.brand, method.card.last4, method.card.exp_month,
        method.card.exp_year, method.id)
      .run();
  return id;
}

// The finds lock the intent's row until the transaction ends: a payment is
// confirmed, authenticated or credited by one request at a time, whichever
// server it reached.
std::optional<PaymentIntent> PaymentStore::find(Connection& db, std::string_view id) const {
  return one_intent(db.query(
      std::string("SELECT ") + kIntentColumns + " FROM card_payment_intents WHERE id = ?" + std::string(db.row_lock()),
      id));
}

std::optional<PaymentIntent> PaymentStore::find_by_secret(Connection& db, std::string_view client_secret) const {
  if (!token_shaped(client_secret)) return std::nullopt;
  return one_intent(db.query(std::string("SELECT ") + kIntentColumns +
                                 " FROM card_payment_intents WHERE secret_hash = ?" + std::string(db.row_lock()),
                             token_hash(client_secret)));
}

std::optional<PaymentIntent> PaymentStore::find_by_authentication(Connection& db, std::string_view token) const {
  if (!token_shaped(token)) return std::nullopt;
  return one_intent(db.query(std::string("SELECT ") + kIntentColumns +
                                 " FROM card_payment_intents WHERE authentication_hash = ? AND status = ?" +
                                 std::string(db.row_lock()),
                             token_hash(token), kRequiresAction));
}

// Replaces the hash of an earlier token, so when a card is confirmed again only the newest token
// opens the step. The current status is not checked here; confirm has already ruled out a
// succeeded intent.
std::string PaymentStore::require_authentication(Connection& db, std::string_view id, const CardSummary& card) const {
  auto token = random_token("authn_");
  db.query(
        "UPDATE card_payment_intents SET status = ?, authentication_hash = ?, card_brand = ?, card_last4 = ?, "
        "card_exp_month = ?, card_exp_year = ? WHERE id = ?",
        kRequiresAction, token_hash(token), card.brand, card.last4, card.exp_month, card.exp_year, id)
      .run();
  return token;
}

// Accepts any status and checks no transition. It must not be used to enter requires_action,
// because the token needed there would be erased.
void PaymentStore::set_status(Connection& db, std::string_view id, std::string_view status) const {
  // Leaving requires_action ends its token.
  db.query("UPDATE card_payment_intents SET status = ?, authentication_hash = NULL WHERE id = ?", status, id).run();
}

// Test and update are a single statement, so of two attempts on one intent just one sees a changed
// row. An unknown id or an intent that has not succeeded also gives false.
bool PaymentStore::mark_credited(Connection& db, std::string_view id) const {
  db.query("UPDATE card_payment_intents SET credited = 1 WHERE id = ? AND status = ? AND credited = 0", id, kSucceeded)
      .run();
  return db.changes() == 1;
}

PaymentMethod PaymentStore::save_card(Connection& db, std::int64_t user_id, const CardSummary& card) const {
  return db.transaction([&] {
    // Clearing the old default before setting the new one keeps at most one default per user; the
    // transaction keeps the user from being left with none.
    db.query("UPDATE card_payment_methods SET is_default = 0 WHERE user_id = ?", user_id).run();
    auto same = db.query(
        "SELECT id FROM card_payment_methods WHERE user_id = ? AND brand = ? AND last4 = ? AND exp_month = ? AND "
        "exp_year = ?",
        user_id, card.brand, card.last4, card.exp_month, card.exp_year);
    // A known card brings back its old id, so the insert below conflicts and merely sets
    // is_default; a new card gets a fresh id and a new row. No constraint on the table prevents
    // duplicates, so this lookup has to.
    PaymentMethod method{same.step() ? same.text(0) : random_token("pm_", 18), true, card};
    db.query(
          "INSERT INTO card_payment_methods (id, user_id, brand, last4, exp_month, exp_year, is_default) "
          "VALUES (?, ?, ?, ?, ?, ?, 1) ON CONFLICT (id) DO UPDATE SET is_default = 1",
          method.id, user_id, card.brand, card.last4, card.exp_month, card.exp_year)
        .run();
    return method;
  });
}

std::vector<PaymentMethod> PaymentStore::methods(Connection& db, std::int64_t user_id) const {
  // The default comes first and the others follow from newest to oldest. Saving a card again does
  // not renew its created_at.
  auto rows = db.query(
      "SELECT id, is_default, brand, last4, exp_month, exp_year FROM card_payment_methods WHERE user_id = ? "
      "ORDER BY is_default DESC, created_at DESC",
      user_id);
  std::vector<PaymentMethod> out;
  while (rows.step()) out.push_back(read_method(rows));
  return out;
}

// Reads a single row, relying on save_card to keep no more than one default.
std::optional<PaymentMethod> PaymentStore::default_method(Connection& db, std::int64_t user_id) const {
  auto row = db.query(
      "SELECT id, is_default, brand, last4, exp_month, exp_year FROM card_payment_methods "
      "WHERE user_id = ? AND is_default = 1",
      user_id);
  if (!row.step()) return std::nullopt;
  return read_method(row);
}

}  // namespace tallyfern::backend::sandbox
