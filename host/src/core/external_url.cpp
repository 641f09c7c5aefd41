/*
 * Decides whether an address may be opened and in what form. The raw text is checked first, then
 * matched against a pattern, and only then parsed; web and phone addresses come back as they were
 * given, while a mail address is put together again from its path and its accepted fields, which
 * also drops any fragment.
 */
#include "core/external_url.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <regex>

#include "core/gobject_ptr.h"

namespace tallyfern {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

constexpr std::array<std::string_view, 4> kMailFields = {"subject", "body", "cc", "bcc"};

bool has_control_character(std::string_view text) {
  // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be negative
  // there and count as control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool is_mail_field(std::string_view parameter) {
  std::string_view name = parameter.substr(0, parameter.find('='));
  return std::any_of(kMailFields.begin(), kMailFields.end(), [&](std::string_view field) {
    // The sizes are compared first because the length-limited comparison alone would take "sub"
    // for "subject".
    return name.size() == field.size() && g_ascii_strncasecmp(name.data(), field.data(), name.size()) == 0;
  });
}

// The query's mail fields as they were written, in their order.
std::string mail_fields(std::string_view query) {
  std::string kept;
  while (!query.empty()) {
    std::string_view parameter = query.substr(0, query.find('&'));
    // The extra 1 is the "&", which the last parameter lacks, hence the minimum. "cc=a&x=1&bcc=b"
    // is reduced to "cc=a&bcc=b".
    query.remove_prefix(std::min(query.size(), parameter.size() + 1));
    if (!is_mail_field(parameter)) continue;
    kept += kept.empty() ? "" : "&";
    kept += parameter;
  }
  return kept;
}

}  // namespace

Result<std::string> openable_url(std::string_view target) {
  static const std::regex kOpenable(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  const Error refused{"shell open refused: the target is not a web, mail or phone address"};
  if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr) || has_control_character(target)) {
    return Error{"shell open refused: the target contains control characters or invalid text"};
  }
  if (!std::regex_search(target.begin(), target.end(), kOpenable)) return refused;
  std::string text(target);
  // The encoded flag keeps percent escapes as written, so an escaped "&" inside a field does not
  // become a separator when the mail address is rebuilt.
  UriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return refused;
  std::string_view scheme = g_uri_get_scheme(uri.get());
  if (scheme == "http" || scheme == "https") {
    // The pattern is also met by a user name and "@" with no host behind them, so the parsed host
    // is checked as well.
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host) return refused;
    return text;
  }
  if (scheme == "mailto") {
    const char* query = g_uri_get_query(uri.get());
    std::string fields = mail_fields(query ? query : "");
    return "mailto:" + std::string(g_uri_get_path(uri.get())) + (fields.empty() ? "" : "?" + fields);
  }
  return text;  // tel:
}

}  // namespace tallyfern
