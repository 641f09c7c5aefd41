#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "services/answer_body.h"

namespace tallyfern::backend {

// Who is calling: the signed-in user the access token names.
struct Caller {
  std::int64_t user_id = 0;
};

// A capability's refusal, answered as {"error": message, "code": code} (code
// left out when empty) with the status. Nothing is charged for it.
struct CapabilityError {
  int status = 400;
  std::string message;
  std::string code;
};

// What a capability answers besides the cost fields, which metering adds.
class CapabilityOutcome {
 public:
  CapabilityOutcome(nlohmann::json answer) : answer_(std::move(answer)) {}
  CapabilityOutcome(AnswerBody answer) : answer_(std::move(answer)) {}
  CapabilityOutcome(CapabilityError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  const AnswerBody& answer() const { return answer_; }
  // Moves the answer out (a page of records need not be copied).
  AnswerBody take_answer() { return std::move(answer_); }
  const CapabilityError& error() const { return error_; }

 private:
  AnswerBody answer_;
  CapabilityError error_;
  bool failed_ = false;
};

// One named operation. `run` gets the payload object as the client sent it
// and must check every member it reads (type and range); it may throw only on
// server faults (a DatabaseError), which answer 500 and charge nothing.
struct Capability {
  std::string name;
  std::string provider;  // "plaid", "stripe" or "zelk"; shown in the usage log
  std::function<CapabilityOutcome(const Caller&, const nlohmann::json& payload)> run;
};

// Every capability the server offers, by name. Filled once at start, then
// only read (from many threads).
class CapabilityRegistry {
 public:
  void add(Capability capability) {
    auto name = capability.name;
    capabilities_.insert_or_assign(std::move(name), std::move(capability));
  }
  const Capability* find(std::string_view name) const {
    const auto it = capabilities_.find(name);
    return it == capabilities_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, capability] : capabilities_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, Capability, std::less<>> capabilities_;
};

}  // namespace tallyfern::backend
