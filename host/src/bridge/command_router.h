#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "bridge/call.h"
#include "bridge/reply.h"

namespace tallyfern {
class Grant;
}

namespace tallyfern::bridge {

// Thrown by argument readers; the router turns it into the call's rejection.
class BadArgument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Readers for a call's arguments; each throws BadArgument naming the field.
std::string string_arg(const Call& call, const char* name);
// A whole number from min to max, or fallback when the argument is absent or
// null.
int int_arg(const Call& call, const char* name, int fallback, int min, int max);
const nlohmann::json& arg(const Call& call, const char* name);
std::string bytes_arg(const Call& call);

using Handler = std::function<void(const Call&, ReplyPtr)>;

// The table of commands the services offer. Every call is checked against the
// grant for its window before a handler sees it.
class CommandRouter {
 public:
  explicit CommandRouter(const Grant& grant) : grant_(grant) {}

  void add(std::string command, Handler handler);
  void dispatch(const Call& call, ReplyPtr reply) const;

 private:
  const Grant& grant_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace tallyfern::bridge
