#include "sandbox/bank_sandbox.h"

#include <sodium.h>

#include <chrono>
#include <thread>

#include "sandbox/activity_feed.h"
#include "sandbox/institutions.h"
#include "sandbox/payload.h"
#include "sandbox/refusal.h"

namespace tallyfern::backend {

using namespace sandbox;

namespace {

// Limits a page in both transaction handlers; a caller cannot ask for another size.
constexpr int kPageSize = 100;

}  // namespace

BankSandbox::BankSandbox(Database& database, const Ledger&, const Settings& settings)
    : database_(database),
      settings_(settings),
      cursors_(database.with([](Connection& db) { return SyncCursors(db); })) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

void BankSandbox::register_capabilities(CapabilityRegistry& registry) {
  const auto add = [&](const char* name, auto method) {
    registry.add(
        refusable_capability(name, "plaid", [this, method](const Caller& caller, const nlohmann::json& payload) {
          // Sandbox control can make the bank slow, to catch a call mid-run.
          std::this_thread::sleep_for(std::chrono::milliseconds(settings_.bank_answer_delay_ms.load()));
          return AnswerBody((this->*method)(caller, payload));
        }));
  };
  add("link_session", &BankSandbox::link_session);
  add("exchange_token", &BankSandbox::exchange_token);
  add("get_accounts", &BankSandbox::get_accounts);
  add("sync_transactions", &BankSandbox::sync_transactions);
  add("get_transactions", &BankSandbox::get_transactions);
}

void BankSandbox::register_routes(httplib::Server& server) {
  register_link_routes(server);
  // The setting is read once, at registration; changing it afterwards neither adds nor removes the
  // control routes.
  if (settings_.sandbox_control) register_control_routes(server);
}

nlohmann::json BankSandbox::link_session(const Caller& caller, const nlohmann::json& payload) {
  const auto products = payload.find("products");
  // A missing products field or one that is not an array counts as not asking for transactions.
  // For example, ["auth", "transactions"] passes, while the bare string "transactions" is refused.
  const bool wants_transactions = products != payload.end() && products->is_array() &&
                                  std::find(products->begin(), products->end(), "transactions") != products->end();
  if (!wants_transactions)
    throw Refusal(400, "products must be a list that includes \"transactions\"", "invalid_payload");
  const auto redirect_uri = required_text(payload, "redirect_uri");
  if (!loopback_redirect_uri(redirect_uri)) {
    throw Refusal(400, "redirect_uri must be an http URL on 127.0.0.1 or localhost", "invalid_redirect_uri");
  }
  const auto created =
      database_.with([&](Connection& db) { return sessions_.create(db, caller.user_id, redirect_uri); });
  return {{"link_token", created.link_token}, {"expiration", format_timestamp(created.expires_at)}};
}

nlohmann::json BankSandbox::exchange_token(const Caller& caller, const nlohmann::json& payload) {
  const auto public_token = required_text(payload, "public_token");
  // The app sends these for its own records; the institution comes from the
  // public token.
  optional_text(payload, "institution_name");
  optional_text(payload, "item_type");
  return database_.with([&](Connection& db) {
    // Redeeming the token, creating the connection and filling its feed belong to one transaction,
    // so that a token is not spent without a usable connection to show for it.
    return db.transaction([&]() -> nlohmann::json {
      const auto institution_id = sessions_.redeem_public_token(db, caller.user_id, public_token);
      // A token that cannot be redeemed and an institution that cannot be found both end as a null
      // pointer here, and so get the same refusal.
      const auto* institution = institution_id ? find_institution(*institution_id) : nullptr;
      if (!institution) {
        throw Refusal(400, "public_token is unknown, expired or already used", "invalid_public_token");
      }
      // The date is read once so that the start of the history and the catch-up agree even when
      // midnight passes in between.
      const auto day = today();
      // The history includes today, hence the minus one: with a kHistoryDays of 30 it would start
      // 29 days back, and that day through today makes 30.
      const auto connection =
          connections_.create(db, caller.user_id, *institution, day - std::chrono::days{kHistoryDays - 1});
      catch_up(db, connections_, feed_, connection, day);
      return {{"external_id", connection.external_id}};
    });
  });
}

// Takes the handler's own Connection, so the ownership check and the reads that follow it share
// one database_.with call.
BankConnection BankSandbox::owned_connection(Connection& db, const Caller& caller, const nlohmann::json& payload) {
  const auto external_id = required_text(payload, "external_id");
  auto connection = connections_.find_owned(db, external_id, caller.user_id);
  if (!connection) throw Refusal(404, "Bank connection not found", "not_found");
  return *connection;
}

nlohmann::json BankSandbox::get_accounts(const Caller& caller, const nlohmann::json& payload) {
  return database_.with([&](Connection& db) {
    const auto connection = owned_connection(db, caller, payload);
    auto accounts = nlohmann::json::array();
    for (const auto& account : connections_.accounts(db, connection.external_id)) accounts.push_back(account.to_json());
    return nlohmann::json{{"accounts", std::move(accounts)}};
  });
}

AnswerBody BankSandbox::sync_transactions(const Caller& caller, const nlohmann::json& payload) {
  const auto cursor = optional_text(payload, "cursor");
  auto [page, external_id] = database_.with([&](Connection& db) {
    const auto connection = owned_connection(db, caller, payload);
    std::int64_t position = 0;
    if (cursor && !cursor->empty()) {
      const auto decoded = cursors_.decode(connection.external_id, *cursor);
      if (!decoded) throw Refusal(400, "cursor is not a cursor of this connection", "invalid_cursor");
      position = *decoded;
    }
    catch_up(db, connections_, feed_, connection, today());
    return std::pair(feed_.changes_after(db, connection.external_id, position, kPageSize), connection.external_id);
  });
  // Built after the database lock is let go. The stored records go into the
  // answer as the JSON text they are kept as: parsing a page of them and
  // writing it again was most of the call.
  AnswerBody answer(
      nlohmann::json{{"next_cursor", cursors_.encode(external_id, page.last_sequence)}, {"has_more", page.has_more}});
  for (const char* kind : {"added", "modified", "removed"}) {
    std::size_t size = 2;
    for (const auto& change : page.changes) {
      if (change.kind == kind) size += change.record.size() + 1;
    }
    std::string list = "[";
    list.reserve(size);
    for (const auto& change : page.changes) {
      if (change.kind != kind) continue;
      if (list.size() > 1) list += ',';
      list += change.record;
    }
    list += ']';
    answer.set_ready(kind, std::move(list));
  }
  return answer;
}

nlohmann::json BankSandbox::get_transactions(const Caller& caller, const nlohmann::json& payload) {
  const auto start_date = required_date(payload, "start_date");
  const auto end_date = required_date(payload, "end_date");
  // Equal dates are allowed and ask for a single day.
  if (end_date < start_date) throw Refusal(400, "end_date must not be before start_date", "invalid_payload");
  const auto offset = optional_integer(payload, "offset", 0, 1'000'000'000).value_or(0);
  return database_.with([&](Connection& db) {
    const auto connection = owned_connection(db, caller, payload);
    catch_up(db, connections_, feed_, connection, today());
    const auto page = feed_.between(db, connection.external_id, start_date, end_date, offset, kPageSize);
    auto transactions = nlohmann::json::array();
    for (const auto& transaction : page.transactions) transactions.push_back(transaction.to_json());
    // Counts the rows actually returned, not the page size. With 250 rows in total, offset 100 and
    // 100 rows give 200 and has_more true; offset 200 and 50 rows give 250 and has_more false.
    const auto next_offset = offset + static_cast<std::int64_t>(page.transactions.size());
    return nlohmann::json{{"transactions", std::move(transactions)},
                          {"has_more", next_offset < page.total},
                          {"next_offset", next_offset},
                          {"total_transactions", page.total}};
  });
}

}  // namespace tallyfern::backend
