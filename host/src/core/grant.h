#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_dirs.h"
#include "core/result.h"

namespace tallyfern {

// Which windows may call which native commands, and on which files. One grant
// covers every window of the application; it is compiled in from
// host/config/grant.json.
//
// Commands are named "service:operation". "offered" lists what the host's
// services implement; "allowed" lists what the pages may call. A command can be
// offered and refused (window setters), or allowed and not offered (operations
// this host has no service for). "window_limits" narrows a window further to
// the commands its pages need: the bank window runs a remote script, so it
// gets no SQL, no file writes and no window creation.
class Grant {
 public:
  // Parses a grant document; a malformed one is an error naming the problem.
  static Result<Grant> parse(std::string_view json_text);
  // The grant built into the executable.
  static Result<Grant> compiled_in();

  // Ok when the window may call the command; otherwise the error message the
  // page sees: "Command <name> not found" when no service offers it, else
  // "Command <name> not allowed by ACL" (also for an unknown window label).
  Status check(std::string_view window_label, std::string_view command) const;

  // The directories the file service may touch, each with everything below it.
  std::vector<std::filesystem::path> file_scope(const AppDirs& dirs) const;

  const std::set<std::string, std::less<>>& offered() const { return offered_; }

 private:
  enum class Base { config, data, local_data, cache, log };

  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> offered_;
  std::set<std::string, std::less<>> allowed_;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> window_limits_;
  std::vector<Base> file_scope_;
};

}  // namespace tallyfern
