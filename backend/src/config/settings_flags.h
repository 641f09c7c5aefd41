#pragma once

#include <string>

#include "config/settings.h"

namespace tallyfern::backend {

// What the command line asks for.
struct FlagOutcome {
  enum class Action { run, help, error };
  Action action = Action::run;
  std::string message;  // the problem, for Action::error
};

// Reads the flags into settings. Unknown flags, missing or malformed values
// and a host other than loopback are errors.
FlagOutcome parse_flags(int argc, const char* const* argv, Settings& settings);

// The --help text.
std::string usage_text();

}  // namespace tallyfern::backend
