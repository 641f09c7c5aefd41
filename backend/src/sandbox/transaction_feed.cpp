#include "sandbox/transaction_feed.h"

#include "sandbox/tokens.h"

namespace tallyfern::backend::sandbox {

namespace {

// read_transaction reads these by position, so the order here and the indexes there must change
// together.
constexpr char kColumns[] =
    "plaid_transaction_id, plaid_account_id, amount, date, name, merchant_name, pending, category, settles_on";

BankTransaction read_transaction(Statement& row) {
  BankTransaction out;
  out.plaid_transaction_id = row.text(0);
  out.plaid_account_id = row.text(1);
  out.amount = row.real(2);
  out.date = row.text(3);
  out.name = row.text(4);
  if (!row.is_null(5)) out.merchant_name = row.text(5);
  out.pending = row.int64(6) != 0;
  // Parsing with exceptions off gives a discarded value for bad text, which becomes an empty list,
  // so one unreadable category does not fail the whole read.
  out.category = nlohmann::json::parse(row.text(7), nullptr, false);
  if (out.category.is_discarded()) out.category = nlohmann::json::array();
  if (!row.is_null(8)) out.settles_on = row.text(8);
  return out;
}

// Writes compact JSON and replaces invalid UTF-8 with the replacement character, where the default
// handler would throw and abort the change being stored.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Stores the record as it is at this moment, so a later change does not alter what an earlier
// entry says. The database assigns the sequence number. Call it in the same transaction as the row
// change it describes.
void log_change(Connection& db, std::string_view external_id, std::string_view kind, std::string_view id,
                const nlohmann::json& record) {
  db.query("INSERT INTO bank_changes (external_id, kind, plaid_transaction_id, record) VALUES (?, ?, ?, ?)",
           external_id, kind, id, dump(record))
      .run();
}

}  // namespace

// An absent merchant_name is written as null, not left out, and settles_on is not part of the
// record, so clients do not see the planned posting day.
nlohmann::json BankTransaction::to_json() const {
  return {{"plaid_transaction_id", plaid_transaction_id},
          {"plaid_account_id", plaid_account_id},
          {"amount", amount},
          {"date", date},
          {"name", name},
          {"merchant_name", merchant_name ? nlohmann::json(*merchant_name) : nlohmann::json()},
          {"pending", pending},
          {"category", category}};
}

BankTransaction TransactionFeed::add(Connection& db, std::string_view external_id, BankTransaction transaction) const {
  // Replaces any id the caller set; settle relies on this when it passes in a copy of an existing
  // transaction. The 18 random bytes become 24 characters after the prefix.
  transaction.plaid_transaction_id = random_token("txn-", 18);
  // A posted transaction has nothing left to settle, and a day left here would make due_to_settle
  // return it.
  if (!transaction.pending) transaction.settles_on.reset();
  db.transaction([&] {
    db.query(
          "INSERT INTO bank_transactions (plaid_transaction_id, external_id, plaid_account_id, amount, date, name, "
          "merchant_name, pending, category, settles_on) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          transaction.plaid_transaction_id, external_id, transaction.plaid_account_id, transaction.amount,
          transaction.date, transaction.name, transaction.merchant_name, transaction.pending ? 1 : 0,
          dump(transaction.category), transaction.settles_on)
        .run();
    log_change(db, external_id, "added", transaction.plaid_transaction_id, transaction.to_json());
  });
  return transaction;
}

std::optional<BankTransaction> TransactionFeed::find(Connection& db, std::string_view external_id,
                                                     std::string_view id) const {
  // Matching the connection as well as the id makes a transaction of another connection look the
  // same as an unknown or removed one.
  auto row = db.query(std::string("SELECT ") + kColumns +
                          " FROM bank_transactions WHERE plaid_transaction_id = ? AND external_id = ? AND removed = 0",
                      id, external_id);
  if (!row.step()) return std::nullopt;
  return read_transaction(row);
}

void TransactionFeed::modify(Connection& db, std::string_view external_id, const BankTransaction& updated) const {
  // All fields but the two ids are overwritten, so updated has to be a complete record, such as
  // one from find with some members changed; a member left at its default is stored that way.
  db.transaction([&] {
    db.query(
          "UPDATE bank_transactions SET plaid_account_id = ?, amount = ?, date = ?, name = ?, merchant_name = ?, "
          "pending = ?, category = ?, settles_on = ? WHERE plaid_transaction_id = ? AND external_id = ?",
          updated.plaid_account_id, updated.amount, updated.date, updated.name, updated.merchant_name,
          updated.pending ? 1 : 0, dump(updated.category), updated.settles_on, updated.plaid_transaction_id,
          external_id)
        .run();
    log_change(db, external_id, "modified", updated.plaid_transaction_id, updated.to_json());
  });
}

void TransactionFeed::remove(Connection& db, std::string_view external_id, std::string_view id) const {
  db.transaction([&] {
    // The row stays, only flagged, and find, due_to_settle and between filter it out. Clearing
    // settles_on also takes it out of the partial index.
    db.query(
          "UPDATE bank_transactions SET removed = 1, settles_on = NULL WHERE plaid_transaction_id = ? AND "
          "external_id = ?",
          id, external_id)
        .run();
    // The record of a removal carries just the id, unlike the full records of the other two kinds.
    log_change(db, external_id, "removed", id, {{"plaid_transaction_id", id}});
  });
}

BankTransaction TransactionFeed::settle(Connection& db, std::string_view external_id,
                                        const BankTransaction& pending) const {
  // The outer transaction joins the two steps, so a failure in add also undoes the removal and the
  // money does not vanish from the feed. The removal is logged first: a client may read "removed"
  // at 41 and "added" at 42, and does not count both copies at once.
  return db.transaction([&] {
    remove(db, external_id, pending.plaid_transaction_id);
    auto posted = pending;
    posted.pending = false;
    posted.settles_on.reset();
    return add(db, external_id, posted);
  });
}

std::vector<BankTransaction> TransactionFeed::due_to_settle(Connection& db, std::string_view external_id,
                                                            Day day) const {
  // Days are compared as text, which matches calendar order for the YYYY-MM-DD form. Days already
  // past are included, so transactions missed earlier are caught up, oldest first.
  auto rows = db.query(std::string("SELECT ") + kColumns +
                           " FROM bank_transactions WHERE external_id = ? AND settles_on IS NOT NULL "
                           "AND settles_on <= ? AND removed = 0 ORDER BY date, rowid",
                       external_id, format_day(day));
  std::vector<BankTransaction> out;
  while (rows.step()) out.push_back(read_transaction(rows));
  return out;
}

TransactionFeed::ChangePage TransactionFeed::changes_after(Connection& db, std::string_view external_id,
                                                           std::int64_t sequence, int limit) const {
  auto rows = db.query(
      "SELECT sequence, kind, record FROM bank_changes WHERE external_id = ? AND sequence > ? "
      "ORDER BY sequence LIMIT ?",
      external_id, sequence, limit + 1);
  ChangePage page;
  page.last_sequence = sequence;
  while (rows.step()) {
    if (static_cast<int>(page.changes.size()) == limit) {
      page.has_more = true;
      break;
    }
    page.last_sequence = rows.int64(0);
    auto record = rows.text(2);
    // Anything but an object (a damaged row) is answered as an empty record.
    if (record.size() < 2 || record.front() != '{' || record.back() != '}') {
      auto parsed = nlohmann::json::parse(record, nullptr, false);
      record = parsed.is_object() ? dump(parsed) : "{}";
    }
    page.changes.push_back({rows.text(1), std::move(record)});
  }
  return page;
}

std::int64_t TransactionFeed::latest_sequence(Connection& db, std::string_view external_id) const {
  // MAX over no rows is null, which COALESCE turns into 0. An aggregate query gives one row even
  // then, so there is a row to read.
  auto row = db.query("SELECT COALESCE(MAX(sequence), 0) FROM bank_changes WHERE external_id = ?", external_id);
  row.step();
  return row.int64(0);
}

TransactionFeed::RangePage TransactionFeed::between(Connection& db, std::string_view external_id, std::string_view from,
                                                    std::string_view to, std::int64_t offset, int limit) const {
  RangePage page;
  // Counts the whole range, regardless of offset and limit, so a caller can tell how many pages
  // there are.
  auto count = db.query(
      "SELECT COUNT(*) FROM bank_transactions WHERE external_id = ? AND removed = 0 AND date >= ? AND date <= ?",
      external_id, from, to);
  count.step();
  page.total = count.int64(0);
  // The id settles the order of transactions with the same date; without it, rows could repeat or
  // go missing between pages read with different offsets.
  auto rows = db.query(std::string("SELECT ") + kColumns +
                           " FROM bank_transactions WHERE external_id = ? AND removed = 0 AND date >= ? AND date <= ? "
                           "ORDER BY date DESC, plaid_transaction_id LIMIT ? OFFSET ?",
                       external_id, from, to, limit, offset);
  while (rows.step()) page.transactions.push_back(read_transaction(rows));
  return page;
}

}  // namespace tallyfern::backend::sandbox
