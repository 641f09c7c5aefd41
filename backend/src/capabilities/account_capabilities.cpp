/*
 * Adds two capabilities to the registry, each a closure that borrows the database and the ledger
 * or usage log by reference, so those objects must outlive the registry. Both take the user id
 * from the caller and not from the payload, so a client can ask only about its own account.
 */
#include "capabilities/account_capabilities.h"

namespace tallyfern::backend {

namespace {

constexpr std::int64_t kDefaultLogLimit = 50;
constexpr std::int64_t kMostLogLimit = 200;

}  // namespace

void register_account_capabilities(CapabilityRegistry& registry, Database& db, const Ledger& ledger,
                                   const UsageLog& usage) {
  registry.add({"get_balance", "zelk", [&db, &ledger](const Caller& caller, const nlohmann::json&) {
                  const auto balance = db.with([&](Connection& c) { return ledger.balance(c, caller.user_id); });
                  return CapabilityOutcome(nlohmann::json{{"balance_dollars", Ledger::dollars(balance)}});
                }});

  registry.add({"get_usage_logs", "zelk", [&db, &usage](const Caller& caller, const nlohmann::json& payload) {
                  auto limit = kDefaultLogLimit;
                  // An absent limit means 50. The type test comes first, so 10.5 and "10" are
                  // refused before any conversion, as are 0 and 201.
                  if (const auto member = payload.find("limit"); member != payload.end()) {
                    if (!member->is_number_integer() || member->get<std::int64_t>() < 1 ||
                        member->get<std::int64_t>() > kMostLogLimit) {
                      return CapabilityOutcome(
                          CapabilityError{400, "limit must be a whole number from 1 to 200", "invalid_request"});
                    }
                    limit = member->get<std::int64_t>();
                  }
                  return CapabilityOutcome(
                      db.with([&](Connection& c) { return usage.paid_calls(c, caller.user_id, limit); }));
                }});
}

}  // namespace tallyfern::backend
