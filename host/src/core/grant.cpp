/*
 * Turns the grant document into sets and answers permission questions from them. parse fills a
 * local Grant and returns at the first problem, so a caller gets either a complete grant or an
 * error, never a partly filled one. Afterwards check looks a call up in the sets, and file_scope
 * maps the stored base kinds to the directories of the AppDirs it is handed.
 */
#include "core/grant.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "grant_data.h"

namespace tallyfern {
namespace {

using nlohmann::json;

// A missing key, a value that is not an array and an element that is not a string all give the
// same error. Repeated names collapse into one.
Result<std::set<std::string, std::less<>>> string_set(const json& document, const char* key) {
  auto member = document.find(key);
  if (member == document.end() || !member->is_array()) {
    return Error{std::string("grant: \"") + key + "\" must be an array of strings"};
  }
  std::set<std::string, std::less<>> names;
  for (const json& name : *member) {
    if (!name.is_string()) return Error{std::string("grant: \"") + key + "\" must be an array of strings"};
    names.insert(name.get<std::string>());
  }
  return names;
}

// Accepts lower-case letters and underscores around exactly one colon, with something on both
// sides. "a:b" passes; in "a:b:c" the second colon is not the one found first, so it counts as a
// bad character.
bool is_command_name(std::string_view name) {
  auto colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (i != colon && !((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

Result<Grant> Grant::parse(std::string_view json_text) {
  json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, text that is not JSON yields a discarded value, which is no object
  // either, so this covers both cases.
  if (!document.is_object()) return Error{"grant: not a JSON object"};

  Grant grant;
  auto windows = string_set(document, "windows");
  if (!windows) return Error{windows.error()};
  auto offered = string_set(document, "offered");
  if (!offered) return Error{offered.error()};
  auto allowed = string_set(document, "allowed");
  if (!allowed) return Error{allowed.error()};
  for (const auto* names : {&offered.value(), &allowed.value()}) {
    for (const std::string& name : *names) {
      if (!is_command_name(name)) return Error{"grant: bad command name \"" + name + "\""};
    }
  }
  if (auto limits = document.find("window_limits"); limits != document.end()) {
    if (!limits->is_object()) return Error{"grant: \"window_limits\" must map window labels to command lists"};
    for (const auto& [label, commands] : limits->items()) {
      auto names = string_set(*limits, label.c_str());
      if (!names) return Error{"grant: \"window_limits\" must map window labels to command lists"};
      for (const std::string& name : names.value()) {
        if (!is_command_name(name)) return Error{"grant: bad command name \"" + name + "\""};
      }
      // An empty list is stored too, and it differs from a missing label: the first bars the
      // window from every command, the second leaves it without extra limits.
      grant.window_limits_.emplace(label, std::move(names).value());
    }
  }
  // The sets are moved out only now, because the loop over command names above still reads them
  // through pointers.
  grant.windows_ = std::move(windows).value();
  grant.offered_ = std::move(offered).value();
  grant.allowed_ = std::move(allowed).value();

  auto scope = document.find("file_scope");
  if (scope == document.end() || !scope->is_array()) return Error{"grant: \"file_scope\" must be an array"};
  static const std::pair<const char*, Base> kBases[] = {
      {"$APPCONFIG/**", Base::config}, {"$APPDATA/**", Base::data}, {"$APPLOCALDATA/**", Base::local_data},
      {"$APPCACHE/**", Base::cache},   {"$APPLOG/**", Base::log},
  };
  for (const json& pattern : *scope) {
    // Patterns must equal a table entry exactly; a narrower path below one of the bases is an
    // error, not a smaller scope.
    auto base = std::find_if(std::begin(kBases), std::end(kBases),
                             [&](const auto& known) { return pattern.is_string() && pattern == known.first; });
    if (base == std::end(kBases)) return Error{"grant: unknown file scope " + pattern.dump()};
    grant.file_scope_.push_back(base->second);
  }
  return grant;
}

Result<Grant> Grant::compiled_in() { return parse(kGrantJson); }

Status Grant::check(std::string_view window_label, std::string_view command) const {
  // "Not found" first: whether a command exists does not depend on the caller.
  if (!offered_.contains(command)) return Error{"Command " + std::string(command) + " not found"};
  auto limits = window_limits_.find(window_label);
  // A window without an entry is not limited. If "w" is limited to "a:b", then "a:c" is refused
  // for "w" even when it is in allowed_, while other listed windows without limits may call it.
  bool limited_out = limits != window_limits_.end() && !limits->second.contains(command);
  if (!windows_.contains(window_label) || !allowed_.contains(command) || limited_out) {
    return Error{"Command " + std::string(command) + " not allowed by ACL"};
  }
  return {};
}

std::vector<std::filesystem::path> Grant::file_scope(const AppDirs& dirs) const {
  std::vector<std::filesystem::path> roots;
  for (Base base : file_scope_) {
    // A new Base value needs a case here as well as a row in the table in parse; without the case
    // its directory would be left out silently.
    switch (base) {
      case Base::config:
        roots.push_back(dirs.config);
        break;
      case Base::data:
        roots.push_back(dirs.data);
        break;
      case Base::local_data:
        roots.push_back(dirs.local_data);
        break;
      case Base::cache:
        roots.push_back(dirs.cache);
        break;
      case Base::log:
        roots.push_back(dirs.log);
        break;
    }
  }
  return roots;
}

}  // namespace tallyfern
