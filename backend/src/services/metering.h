#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "capabilities/capability.h"
#include "services/answer_body.h"
#include "services/ledger.h"
#include "services/prices.h"
#include "services/usage_log.h"
#include "storage/database.h"

namespace tallyfern::backend {

// A capability answer: HTTP status and body, the cost fields included.
struct MeteredAnswer {
  int status = 200;
  AnswerBody body;
};

// Runs capabilities against the caller's prepaid balance. A paid call is
// charged before it runs, in the same step that checks the balance, so
// concurrent calls can never spend more than there is; a call that then
// fails gets its charge back. Every call ends up in the usage log.
class Metering {
 public:
  // `exclusive`: no other server uses the database (SQLite), so every other
  // server's pending calls are cut off ones.
  Metering(Database& db, const Ledger& ledger, const PriceList& prices, const UsageLog& usage, bool exclusive)
      : db_(db), ledger_(ledger), prices_(prices), usage_(usage), exclusive_(exclusive) {}

  Price price_of(const Capability& capability) const { return prices_.of(capability.name); }

  MeteredAnswer invoke(const Caller& caller, const Capability& capability, const nlohmann::json& payload) const;
  // Refuses a call before it runs (nothing charged) and logs the refusal.
  MeteredAnswer refuse(const Caller& caller, const Capability& capability, int status, const std::string& error,
                       const std::string& code) const;
  // At start-up, before serving, and then every few seconds: tells the
  // database this server is alive, and settles the calls cut off by a stop
  // mid-run (a kill, a crash, a power cut): this server's own from before its
  // start, and those of any server not seen for a while. Each gets its charge
  // back and is logged as "interrupted", with its refund in one transaction.
  void settle_interrupted(bool at_start) const;
  // At a clean stop: this server is no longer alive.
  void leave() const;

  // How often a running server says it is alive, and how long after its last
  // word others take it for stopped.
  static constexpr int kHeartbeatSeconds = 5;
  static constexpr int kPresumedStoppedSeconds = 20;

 private:
  MeteredAnswer failed(const Caller& caller, const Capability& capability, std::int64_t log_id,
                       const CapabilityError& error) const;

  Database& db_;
  const Ledger& ledger_;
  const PriceList& prices_;
  const UsageLog& usage_;
  bool exclusive_;
};

}  // namespace tallyfern::backend
