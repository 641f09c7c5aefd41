#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "capabilities/capability.h"

namespace tallyfern::backend::sandbox {

// A request the sandbox turns down: bad input, an unknown or foreign id, a
// state that does not allow the step. Thrown inside a database transaction so
// that nothing done before it is kept, and answered as a JSON error.
class Refusal : public std::runtime_error {
 public:
  Refusal(int status, const std::string& message, std::string code = "")
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}

  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

// A capability whose body may throw a Refusal; the refusal becomes the
// capability's error, so metering charges nothing for it.
inline Capability refusable_capability(std::string name, std::string provider,
                                       std::function<AnswerBody(const Caller&, const nlohmann::json&)> body) {
  return Capability{std::move(name), std::move(provider),
                    [body = std::move(body)](const Caller& caller, const nlohmann::json& payload) -> CapabilityOutcome {
                      try {
                        return CapabilityOutcome(body(caller, payload));
                      } catch (const Refusal& refusal) {
                        return CapabilityOutcome(CapabilityError{refusal.status(), refusal.what(), refusal.code()});
                      }
                    }};
}

}  // namespace tallyfern::backend::sandbox
