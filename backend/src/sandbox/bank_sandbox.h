#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "capabilities/capability.h"
#include "config/settings.h"
#include "sandbox/connections.h"
#include "sandbox/link_sessions.h"
#include "sandbox/sync_cursors.h"
#include "sandbox/transaction_feed.h"
#include "services/answer_body.h"
#include "services/ledger.h"
#include "storage/database.h"

namespace tallyfern::backend {

// The sandbox bank behind the "plaid" capabilities: made-up institutions,
// link sessions with Link's stand-in script, connections with accounts and a
// feed of transactions, and the control routes that tests drive it with.
class BankSandbox {
 public:
  BankSandbox(Database& database, const Ledger& ledger, const Settings& settings);

  void register_capabilities(CapabilityRegistry& registry);
  void register_routes(httplib::Server& server);

 private:
  nlohmann::json link_session(const Caller& caller, const nlohmann::json& payload);
  nlohmann::json exchange_token(const Caller& caller, const nlohmann::json& payload);
  nlohmann::json get_accounts(const Caller& caller, const nlohmann::json& payload);
  AnswerBody sync_transactions(const Caller& caller, const nlohmann::json& payload);
  nlohmann::json get_transactions(const Caller& caller, const nlohmann::json& payload);

  // The caller's connection named by the payload's external_id; refuses with
  // 404 when there is none (another user's counts as none).
  sandbox::BankConnection owned_connection(Connection& db, const Caller& caller, const nlohmann::json& payload);

  void register_link_routes(httplib::Server& server);
  void register_control_routes(httplib::Server& server);

  Database& database_;
  const Settings& settings_;
  sandbox::Connections connections_;
  sandbox::TransactionFeed feed_;
  sandbox::SyncCursors cursors_;
  sandbox::LinkSessions sessions_;
};

}  // namespace tallyfern::backend
