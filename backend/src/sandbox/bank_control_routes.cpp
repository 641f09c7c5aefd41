// Sandbox control of the bank, for tests and demos: public tokens without
// Link's screens, and changes to a connection's transactions that the next
// sync reports. Registered only when sandbox control is on.

#include "sandbox/activity_feed.h"
#include "sandbox/bank_sandbox.h"
#include "sandbox/institutions.h"
#include "sandbox/payload.h"
#include "sandbox/refusal.h"
#include "sandbox/sandbox_routes.h"

namespace tallyfern::backend {

using namespace sandbox;

namespace {

// Bounds both ways of adding: the count and the length of a given list.
constexpr int kMostAdded = 1000;

// A missing or null category becomes an empty list. A text is returned as a text, not wrapped in a
// list, and an empty list passes because all_of holds for no elements.
nlohmann::json category_of(const nlohmann::json& body) {
  const auto it = body.find("category");
  if (it == body.end() || it->is_null()) return nlohmann::json::array();
  if (it->is_string()) return *it;
  if (it->is_array() && std::all_of(it->begin(), it->end(), [](const auto& part) { return part.is_string(); })) {
    return *it;
  }
  throw Refusal(400, "category must be a list of texts or a text", "invalid_payload");
}

// Without a wanted id, takes the first account of the list as passed in, or an empty id when the
// list is empty. A given id must match one of the accounts, which keeps a transaction from being
// put on another connection's account.
std::string account_of(const nlohmann::json& body, const std::vector<BankAccount>& accounts) {
  const auto wanted = optional_text(body, "plaid_account_id");
  if (!wanted) return accounts.empty() ? std::string() : accounts.front().plaid_account_id;
  for (const auto& account : accounts) {
    if (account.plaid_account_id == *wanted) return *wanted;
  }
  throw Refusal(400, "plaid_account_id is not an account of this connection", "invalid_payload");
}

// A transaction described by sandbox control; the account defaults to the
// connection's checking account.
BankTransaction described(const nlohmann::json& body, const std::vector<BankAccount>& accounts) {
  // Tested first because the member lookups below need an object; a list item could be a plain
  // number or text.
  if (!body.is_object()) throw Refusal(400, "each transaction must be an object", "invalid_payload");
  BankTransaction out;
  out.plaid_account_id = account_of(body, accounts);
  out.amount = required_amount(body, "amount");
  out.date = required_date(body, "date");
  out.name = required_text(body, "name");
  out.merchant_name = optional_text(body, "merchant_name");
  out.category = category_of(body);
  out.pending = optional_flag(body, "pending").value_or(false);
  return out;
}

}  // namespace

// Handlers refuse a request by throwing Refusal with a status, message and code, so code after a
// check can rely on it. They hold `this`, so the BankSandbox must outlive the server's request
// handling. The two lookup lambdas are captured by value, since these locals are gone once
// registration returns.
void BankSandbox::register_control_routes(httplib::Server& server) {
  const auto connection_of = [this](Connection& db, const nlohmann::json& body) {
    auto connection = connections_.find(db, required_text(body, "external_id"));
    if (!connection) throw Refusal(404, "Bank connection not found", "not_found");
    return *connection;
  };
  // Searches only within the given connection, so the id of another connection's transaction is
  // answered with 404. Returns a copy: changes to it reach the feed only through a call such as
  // modify().
  const auto transaction_of = [this](Connection& db, const BankConnection& connection, const nlohmann::json& body) {
    auto transaction = feed_.find(db, connection.external_id, required_text(body, "plaid_transaction_id"));
    if (!transaction) throw Refusal(404, "Transaction not found", "not_found");
    return *transaction;
  };

  post_json(server, "/sandbox/bank/public_token", [this](const nlohmann::json& body) {
    // The default goes through the same institution check as a given id, and that check comes
    // before any database work.
    const auto institution_id = optional_text(body, "institution_id").value_or("ins_fernbank");
    if (!find_institution(institution_id)) throw Refusal(400, "Unknown institution", "invalid_payload");
    // The session lookup and the issuing of the token share one database connection.
    return database_.with([&](Connection& db) {
      const auto session = sessions_.find(db, required_text(body, "link_token"));
      if (!session) throw Refusal(400, "link_token is unknown or expired", "invalid_payload");
      return nlohmann::json{{"public_token", sessions_.issue_public_token(db, *session, institution_id)}};
    });
  });

  post_json(server, "/sandbox/bank/link_token/expire", [this](const nlohmann::json& body) {
    const auto link_token = required_text(body, "link_token");
    const bool expired = database_.with([&](Connection& db) { return sessions_.expire(db, link_token); });
    if (!expired) throw Refusal(404, "link_token is unknown", "not_found");
    return nlohmann::json{{"expired", true}};
  });

  post_json(server, "/sandbox/bank/transactions/add", [this, connection_of](const nlohmann::json& body) {
    // count takes precedence: when it is present, the transactions member is neither checked nor
    // used.
    const auto count = optional_integer(body, "count", 1, kMostAdded);
    const auto listed = body.find("transactions");
    // The comparison with end() must come before the other tests, which dereference the iterator.
    if (!count && (listed == body.end() || !listed->is_array() || listed->empty() || listed->size() > kMostAdded)) {
      throw Refusal(400, "give transactions (a list of 1 to 1000) or count", "invalid_payload");
    }
    return database_.with([&](Connection& db) {
      // One transaction spans the whole list, because a later item can still be refused by
      // described() after earlier ones were added.
      return db.transaction([&] {
        const auto connection = connection_of(db, body);
        std::vector<BankTransaction> added;
        if (count) {
          // Passing false for pending stores these as posted at once, dated today, although
          // purchases are marked to settle later. The seed depends only on the connection, so
          // repeating a request with the same count adds the same merchants and amounts again.
          added = record_activity(db, connections_, feed_, connection,
                                  extra_purchases(activity_seed(connection.external_id), static_cast<int>(*count)),
                                  today(), false);
        } else {
          // Read once for the whole list; described() checks each item's account against it.
          const auto accounts = connections_.accounts(db, connection.external_id);
          for (const auto& item : *listed)
            added.push_back(feed_.add(db, connection.external_id, described(item, accounts)));
        }
        nlohmann::json answer{{"plaid_transaction_ids", nlohmann::json::array()},
                              {"transactions", nlohmann::json::array()}};
        // Both lists are filled from what the feed returned, in the same order, so an id and its
        // transaction share an index.
        for (const auto& transaction : added) {
          answer["plaid_transaction_ids"].push_back(transaction.plaid_transaction_id);
          answer["transactions"].push_back(transaction.to_json());
        }
        return answer;
      });
    });
  });

  // Changes only the members the body contains: {"amount": 12.5} leaves date, name and the rest as
  // they were. The edits go to a copy, so a refusal at any member leaves the stored transaction
  // untouched.
  post_json(server, "/sandbox/bank/transactions/modify",
            [this, connection_of, transaction_of](const nlohmann::json& body) {
              return database_.with([&](Connection& db) {
                const auto connection = connection_of(db, body);
                auto transaction = transaction_of(db, connection, body);
                // The test is needed because account_of() falls back to the first account, which
                // would move the transaction whenever the id is left out.
                if (body.contains("plaid_account_id")) {
                  transaction.plaid_account_id = account_of(body, connections_.accounts(db, connection.external_id));
                }
                if (body.contains("amount")) transaction.amount = required_amount(body, "amount");
                if (body.contains("date")) transaction.date = required_date(body, "date");
                if (body.contains("name")) transaction.name = required_text(body, "name");
                if (body.contains("merchant_name")) transaction.merchant_name = optional_text(body, "merchant_name");
                // A null category counts as present, so it clears the category to an empty list.
                if (body.contains("category")) transaction.category = category_of(body);
                if (body.contains("pending")) {
                  transaction.pending = optional_flag(body, "pending").value_or(false);
                  // A posted transaction has nothing left to settle, so its due date goes. Setting
                  // pending to true adds no date; one that is already there stays.
                  if (!transaction.pending) transaction.settles_on.reset();
                }
                feed_.modify(db, connection.external_id, transaction);
                return nlohmann::json{{"transaction", transaction.to_json()}};
              });
            });

  post_json(server, "/sandbox/bank/transactions/settle",
            [this, connection_of, transaction_of](const nlohmann::json& body) {
              return database_.with([&](Connection& db) {
                const auto connection = connection_of(db, body);
                const auto pending = transaction_of(db, connection, body);
                // Settles on request, without looking at settles_on, so a transaction can post
                // before its due date. One that is already posted is refused rather than settled
                // twice.
                if (!pending.pending) throw Refusal(400, "The transaction is not pending", "not_pending");
                const auto posted = feed_.settle(db, connection.external_id, pending);
                // Reports the pending id as removed next to the posted transaction's id, so a test
                // can follow the change from one to the other.
                return nlohmann::json{{"removed_transaction_id", pending.plaid_transaction_id},
                                      {"plaid_transaction_id", posted.plaid_transaction_id},
                                      {"transaction", posted.to_json()}};
              });
            });

  post_json(server, "/sandbox/bank/transactions/remove",
            [this, connection_of, transaction_of](const nlohmann::json& body) {
              return database_.with([&](Connection& db) {
                const auto connection = connection_of(db, body);
                // Looked up first so that an unknown id is answered with 404 before anything is
                // removed.
                const auto transaction = transaction_of(db, connection, body);
                feed_.remove(db, connection.external_id, transaction.plaid_transaction_id);
                return nlohmann::json{{"removed_transaction_id", transaction.plaid_transaction_id}};
              });
            });
}

}  // namespace tallyfern::backend
