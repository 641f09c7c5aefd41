/*
 * Reads typed arguments out of a Call and routes each call to the handler registered under its
 * command. Dispatch asks the grant first, then looks the command up, then runs the handler; a
 * failure at any of these steps ends as a failed reply.
 */
#include "bridge/command_router.h"

#include <cmath>
#include <string>

#include "core/grant.h"

namespace tallyfern::bridge {

// The reference points into call.args and is valid only as long as the call; a null that is
// present is returned, not reported as missing.
const nlohmann::json& arg(const Call& call, const char* name) {
  auto it = call.args.find(name);
  if (it == call.args.end()) throw BadArgument(std::string("missing argument '") + name + "'");
  return *it;
}

std::string string_arg(const Call& call, const char* name) {
  const auto& value = arg(call, name);
  if (!value.is_string()) throw BadArgument(std::string("argument '") + name + "' must be text");
  return value.get<std::string>();
}

// Checked as a double first: converting a number outside the int range, or a
// fraction, NaN or infinity, to int would be undefined.
int int_arg(const Call& call, const char* name, int fallback, int min, int max) {
  // The fallback is returned as given, without a range check.
  auto it = call.args.find(name);
  if (it == call.args.end() || it->is_null()) return fallback;
  // NaN fails both comparisons, so the negated range test also rejects non-numbers. With a range
  // of 0 to 10, 3.0 gives 3, while 2.5 fails the trunc test.
  double number = it->is_number() ? it->get<double>() : std::nan("");
  if (!(number >= min && number <= max) || std::trunc(number) != number) {
    throw BadArgument(std::string("argument '") + name + "' must be a whole number from " + std::to_string(min) +
                      " to " + std::to_string(max));
  }
  return static_cast<int>(number);
}

std::string bytes_arg(const Call& call) {
  if (!call.bytes) throw BadArgument("the call carries no bytes");
  return *call.bytes;
}

void CommandRouter::add(std::string command, Handler handler) { handlers_[std::move(command)] = std::move(handler); }

void CommandRouter::dispatch(const Call& call, ReplyPtr reply) const {
  if (auto permitted = grant_.check(call.window_label, call.command); !permitted) {
    reply->fail(permitted.error());
    return;
  }
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) {
    // Granted but not built into this host.
    reply->fail("Command " + call.command + " not found");
    return;
  }
  try {
    // The handler gets its own copy of the pointer, so the reply is still here to fail if it
    // throws; after an answer, that fail does nothing.
    it->second(call, reply);
  } catch (const std::exception& error) {
    reply->fail(error.what());
  }
}

}  // namespace tallyfern::bridge
