/*
 * Checks the rules that decide which window may call which command and which directories the file
 * service may touch. The first two tests use the compiled-in grant, so they also pin down its
 * content: a change to what a window may do has to be made here too. The last test feeds broken
 * grants to the parser and expects errors that name the problem. Refusals are compared word for
 * word.
 */
#include "core/grant.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyfern {
namespace {

// Uses EXPECT because a gtest ASSERT cannot return from a function that has a result. The error
// text is read only when the expectation fails.
Grant compiled_in() {
  auto grant = Grant::compiled_in();
  EXPECT_TRUE(grant.ok()) << grant.error();
  return grant.value();
}

// The two refusals differ in meaning: "not allowed" is for a command that the host offers but
// withholds from this window, "not found" for one that it does not offer.
std::string not_allowed(const std::string& command) { return "Command " + command + " not allowed by ACL"; }
std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// One call and its expected result. The text is compared in full, so an allowed call must give no
// error at all.
struct CheckCase {
  const char* window;
  const char* command;
  std::string refusal;  // empty when the call is allowed
};

TEST(Grant, AllowsTheAppsOperationsToBothWindowsAndRefusesEverythingElseWithTheExactMessage) {
  const Grant grant = compiled_in();
  // Whether a command exists is settled before the window is looked at: the unknown window "other"
  // gets "not allowed" for sql:select but "not found" for nothing:here. The limits of plaid-link
  // apply on top of the general list, so fs:write_file passes for main and fails there, while
  // window:show is refused even to main.
  const CheckCase cases[] = {
      {"main", "sql:select", ""},
      {"main", "fs:read_file", ""},
      {"main", "keyring:replace", ""},
      {"main", "dialog:message", ""},
      {"plaid-link", "event:emit_to", ""},
      {"plaid-link", "window:close", ""},
      {"plaid-link", "shell:open", ""},
      // Offered by the host, but not to the pages.
      {"main", "window:set_title", not_allowed("window:set_title")},
      {"plaid-link", "window:set_size", not_allowed("window:set_size")},
      {"plaid-link", "window:set_position", not_allowed("window:set_position")},
      {"plaid-link", "window:set_focus", not_allowed("window:set_focus")},
      // The bank window runs a remote script: it keeps only what its pages call.
      {"plaid-link", "keyring:read", ""},
      {"plaid-link", "keyring:replace", ""},
      {"plaid-link", "fs:read_file", ""},
      {"plaid-link", "fs:remove", ""},
      {"plaid-link", "path:resolve_directory", ""},
      {"plaid-link", "event:emit", ""},
      {"plaid-link", "app:version", ""},
      {"plaid-link", "sql:select", not_allowed("sql:select")},
      {"plaid-link", "sql:execute", not_allowed("sql:execute")},
      {"plaid-link", "sql:load", not_allowed("sql:load")},
      {"plaid-link", "fs:write_file", not_allowed("fs:write_file")},
      {"plaid-link", "fs:rename", not_allowed("fs:rename")},
      {"plaid-link", "fs:mkdir", not_allowed("fs:mkdir")},
      {"plaid-link", "window:create", not_allowed("window:create")},
      {"plaid-link", "dialog:message", not_allowed("dialog:message")},
      {"plaid-link", "fs:copy_file", not_allowed("fs:copy_file")},
      {"plaid-link", "download:show", not_allowed("download:show")},
      {"main", "window:create", ""},
      {"main", "fs:write_file", ""},
      {"main", "fs:copy_file", ""},
      {"main", "fs:stat", ""},
      {"main", "download:show", ""},
      {"main", "window:show", not_allowed("window:show")},
      {"main", "shell:execute", not_allowed("shell:execute")},
      {"main", "deep_link:register", not_allowed("deep_link:register")},
      {"main", "webview:create_webview", not_allowed("webview:create_webview")},
      // No service offers these, whether the grant lists them or not.
      {"main", "dialog:confirm", not_found("dialog:confirm")},
      {"main", "menu:popup", not_found("menu:popup")},
      {"main", "sql:drop_everything", not_found("sql:drop_everything")},
      {"main", "", not_found("")},
      // Window labels match exactly.
      {"other", "sql:select", not_allowed("sql:select")},
      {"Main", "sql:select", not_allowed("sql:select")},
      {"", "fs:read_file", not_allowed("fs:read_file")},
      {"other", "nothing:here", not_found("nothing:here")},
  };
  for (const CheckCase& c : cases) {
    Status checked = grant.check(c.window, c.command);
    // The window and command are added to the failure message because many rows share the same
    // kind of refusal.
    EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.refusal) << c.window << " " << c.command;
  }
}

TEST(Grant, ScopesFilesToTheFiveApplicationDirectories) {
  // Five different short paths, unlike a real setup where data and local_data can be equal, so
  // that a directory mixed up with another would be noticed.
  AppDirs dirs{.config = "/c", .data = "/d", .local_data = "/ld", .cache = "/ca", .log = "/l"};
  // The vectors are compared element by element, so the order counts as well: config, data,
  // local_data, cache, log.
  EXPECT_EQ(compiled_in().file_scope(dirs), (std::vector<std::filesystem::path>{"/c", "/d", "/ld", "/ca", "/l"}));
}

TEST(Grant, RefusesAMalformedGrantFileNamingTheProblem) {
  // The second row is valid JSON but an array, and gets the same message as plain text. The third
  // leaves out "windows", which is reported like a value of the wrong type. Command names are
  // checked in "window_limits" as well as in "offered", so "SQL" is refused there for its
  // capitals.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not a JSON object"},
      {R"(["main"])", "not a JSON object"},
      {R"({"offered": [], "allowed": [], "file_scope": []})", "\"windows\" must be an array of strings"},
      {R"({"windows": ["main"], "offered": [1], "allowed": [], "file_scope": []})",
       "\"offered\" must be an array of strings"},
      {R"({"windows": ["main"], "offered": ["Sql Select"], "allowed": [], "file_scope": []})",
       "bad command name \"Sql Select\""},
      {R"({"windows": ["main"], "offered": [], "allowed": [], "file_scope": ["$HOME/**"]})",
       "unknown file scope \"$HOME/**\""},
      {R"({"windows": ["main"], "offered": [], "allowed": [], "window_limits": ["main"], "file_scope": []})",
       "\"window_limits\" must map window labels to command lists"},
      {R"({"windows": ["main"], "offered": [], "allowed": [], "window_limits": {"main": "sql:select"},
          "file_scope": []})",
       "\"window_limits\" must map window labels to command lists"},
      {R"({"windows": ["main"], "offered": [], "allowed": [], "window_limits": {"main": ["SQL"]}, "file_scope": []})",
       "bad command name \"SQL\""},
  };
  for (const auto& [text, problem] : cases) {
    auto grant = Grant::parse(text);
    // Stops here if the parser accepted the text, since the next line needs an error to read.
    ASSERT_FALSE(grant.ok()) << text;
    // Looks for the problem anywhere in the message, so the text around it may change without
    // breaking the test.
    EXPECT_NE(grant.error().find(problem), std::string::npos) << grant.error();
  }
}

}  // namespace
}  // namespace tallyfern
