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
  Metering(Database& db, const Ledger& ledger, const PriceList& prices, const UsageLog& usage)
      : db_(db), ledger_(ledger), prices_(prices), usage_(usage) {}

  Price price_of(const Capability& capability) const { return prices_.of(capability.name); }

  MeteredAnswer invoke(const Caller& caller, const Capability& capability, const nlohmann::json& payload) const;
  // Refuses a call before it runs (nothing charged) and logs the refusal.
  MeteredAnswer refuse(const Caller& caller, const Capability& capability, int status, const std::string& error,
                       const std::string& code) const;
  // For start-up, before serving: calls still pending were cut off by a stop
  // mid-run (a kill, a crash, a power cut). Each gets its charge back and is
  // logged as "interrupted", in one transaction.
  void settle_interrupted() const;

 private:
  MeteredAnswer failed(const Caller& caller, const Capability& capability, std::int64_t log_id,
                       const CapabilityError& error) const;

  Database& db_;
  const Ledger& ledger_;
  const PriceList& prices_;
  const UsageLog& usage_;
};

}  // namespace tallyfern::backend
