#include "services/metering.h"

#include <iostream>
#include <limits>
#include <optional>

#include "services/clock.h"

namespace tallyfern::backend {

namespace {

// The body must be a JSON object. Members already there under these four names, "status" included,
// are overwritten.
void add_cost_fields(nlohmann::json& body, const Price& price, Millicents charged, const std::string& status) {
  body["raw_cost_cents"] = to_cents(price.raw);
  body["markup_cents"] = to_cents(price.markup);
  body["total_charged_cents"] = to_cents(charged);
  body["status"] = status;
}

// Shows the price the call would have had but a charge of 0, so use it only when nothing was taken
// or the money is given back.
MeteredAnswer error_answer(int status, const CapabilityError& error, const Price& price, const std::string& outcome) {
  nlohmann::json body{{"error", error.message}};
  if (!error.code.empty()) body["code"] = error.code;
  add_cost_fields(body, price, 0, outcome);
  return {status, std::move(body)};
}

}  // namespace

MeteredAnswer Metering::refuse(const Caller& caller, const Capability& capability, int status, const std::string& error,
                               const std::string& code) const {
  const auto price = price_of(capability);
  db_.with([&](Connection& c) {
    usage_.record(c, {caller.user_id, capability.name, capability.provider, price, 0, code, error});
  });
  return error_answer(status, {status, error, code}, price, code);
}

MeteredAnswer Metering::invoke(const Caller& caller, const Capability& capability,
                               const nlohmann::json& payload) const {
  const auto price = price_of(capability);
  const auto total = price.total();

  // Charge and log in one transaction, under the database's one lock: the
  // balance seen is the balance debited.
  const auto log_id = db_.with([&](Connection& c) -> std::optional<std::int64_t> {
    return c.transaction([&]() -> std::optional<std::int64_t> {
      if (total > 0 && !ledger_.debit(c, caller.user_id, total)) {
        usage_.record(c, {caller.user_id, capability.name, capability.provider, price, 0, "insufficient_balance",
                          "Insufficient balance"});
        return std::nullopt;
      }
      return usage_.record(c, {caller.user_id, capability.name, capability.provider, price, total, "pending", {}});
    });
  });
  if (!log_id)
    return error_answer(402, {402, "Insufficient balance", "insufficient_balance"}, price, "insufficient_balance");

  std::optional<CapabilityOutcome> outcome;
  try {
    outcome.emplace(capability.run(caller, payload));
  } catch (const std::exception& error) {
    std::cerr << "[capability] " + capability.name + " failed: " + error.what() + "\n";
    return failed(caller, capability, *log_id, {500, "The capability failed on the server", "server_error"});
  } catch (...) {
    std::cerr << "[capability] " + capability.name + " failed\n";
    return failed(caller, capability, *log_id, {500, "The capability failed on the server", "server_error"});
  }
  if (!outcome->ok()) return failed(caller, capability, *log_id, outcome->error());

  db_.with([&](Connection& c) {
    if (!usage_.settle(c, *log_id, total, "success", std::nullopt)) {
      std::cerr << "[metering] a call finished after a sweep had refunded it; it stays free\n";
    }
  });
  auto body = outcome->take_answer();
  if (!body.value().is_object()) body = AnswerBody(nlohmann::json{{"result", std::move(body.value())}});
  add_cost_fields(body.value(), price, total, "success");
  return {200, std::move(body)};
}

void Metering::settle_interrupted(bool at_start) const {
  const auto now = unix_seconds();
  const auto settled = db_.with([&](Connection& c) {
    c.query(
         "INSERT INTO server_instances (id, seen_at) VALUES (?1, ?2)"
         " ON CONFLICT (id) DO UPDATE SET seen_at = excluded.seen_at",
         usage_.instance(), now)
        .run();
    c.query("DELETE FROM server_instances WHERE seen_at < ?1", now - 24 * 3600).run();
    const auto alive_since = exclusive_ ? std::numeric_limits<std::int64_t>::max() : now - kPresumedStoppedSeconds;
    std::size_t count = 0;
    for (const auto& call : usage_.orphaned(c, alive_since, at_start)) {
      // One call at a time: another server sweeping too settles the rest.
      c.transaction([&] {
        if (!usage_.settle(c, call.id, 0, "interrupted",
                           "The server stopped before the call finished; its charge was refunded")) {
          return;
        }
        if (call.charged > 0) ledger_.credit(c, call.user_id, call.charged);
        ++count;
      });
    }
    return count;
  });
  if (settled > 0) std::cerr << "[metering] " << settled << " calls cut off by a stop were refunded\n";
}

void Metering::leave() const {
  db_.with([&](Connection& c) { c.query("DELETE FROM server_instances WHERE id = ?1", usage_.instance()).run(); });
}

MeteredAnswer Metering::failed(const Caller& caller, const Capability& capability, std::int64_t log_id,
                               const CapabilityError& error) const {
  const auto price = price_of(capability);
  db_.with([&](Connection& c) {
    c.transaction([&] {
      // A sweep that took this server for stopped may have refunded it already.
      if (usage_.settle(c, log_id, 0, "failed", error.message) && price.total() > 0) {
        ledger_.credit(c, caller.user_id, price.total());
      }
    });
  });
  return error_answer(error.status, error, price, "failed");
}

}  // namespace tallyfern::backend
