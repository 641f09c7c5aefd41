#include "config/settings_flags.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace tallyfern::backend {

namespace {

// The whole text must be one decimal number within the bounds. from_chars stops at the first
// character it can't use, so "80x" leaves rest short of end and is refused; so are empty text, a
// leading space or plus sign, and a number too large for 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t least, std::int64_t most) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || value < least || value > most) return std::nullopt;
  return value;
}

// Only loopback: the server holds money and sessions and has no TLS.
bool is_loopback_ipv4(const std::string& host) {
  in_addr address{};
  // inet_pton takes only a dotted IPv4 address, so the name "localhost" and the IPv6 address "::1"
  // are both refused.
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

// "http://name[:port]" or "https://name[:port]" without a path, lower-cased;
// nullopt for anything else.
std::optional<std::string> plain_origin(std::string_view text) {
  std::string origin(text);
  if (origin.ends_with('/')) origin.pop_back();
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  const auto scheme = std::string_view(origin).substr(0, scheme_end);
  const auto authority = std::string_view(origin).substr(scheme_end + 3);
  const bool plain_authority =
      !authority.empty() && std::none_of(authority.begin(), authority.end(), [](unsigned char c) {
        return c <= ' ' || c >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
      });
  if ((scheme != "http" && scheme != "https") || !plain_authority) return std::nullopt;
  return origin;
}

std::filesystem::path default_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A variable that is set but empty counts as unset; otherwise the result would be a path
  // relative to the working directory.
  if (data_home && *data_home) {
    base = data_home;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    // The empty path tells parse_flags that there is no default to fall back on.
    return {};
  }
  return base / "com.tallyfern.app" / "backend";
}

FlagOutcome error(std::string message) { return {FlagOutcome::Action::error, std::move(message)}; }

}  // namespace

std::string usage_text() {
  return "Usage: tallyfern-backend [options]\n"
         "\n"
         "The metered backend with its sandbox bank and card processor, on loopback.\n"
         "\n"
         "  --port N                    port to listen on (default 47630; 0 picks a free one)\n"
         "  --host ADDRESS              loopback address to listen on (default 127.0.0.1)\n"
         "  --public-origin URL         the origin clients reach this server at, when a proxy\n"
         "                              stands in front (e.g. https://tallyfern.example);\n"
         "                              its host name is answered besides the loopback names\n"
         "  --trusted-proxy ADDRESS     a proxy (e.g. nginx on 127.0.0.1) whose X-Forwarded-For\n"
         "                              names the client that sign-ins are throttled by;\n"
         "                              may be given more than once\n"
         "  --data-dir DIR              where the database and the signing key live\n"
         "                              (default $XDG_DATA_HOME/com.tallyfern.app/backend)\n"
         "  --database URL              a PostgreSQL database shared by every server, as a\n"
         "                              libpq URI (postgresql://user@host:port/name);\n"
         "                              default: SQLite in the data directory\n"
         "  --database-connections N    PostgreSQL connections this server opens at most (default 8)\n"
         "  --access-token-seconds N    lifetime of access tokens (default 900)\n"
         "  --starting-balance-cents N  balance of a new account (default 100)\n"
         "  --budget-sync-quota-bytes N bytes of synced budgets an account may store (default 268435456)\n"
         "  --budget-sync-rate N        synced budget writes per account per minute (default 240)\n"
         "  --prices FILE               JSON prices per capability (default: built-in prices)\n"
         "  --no-payments               run without card payments; credits are added directly\n"
         "  --top-ups-closed            refuse top-ups\n"
         "  --sandbox-control           answer the /sandbox/ control endpoints (tests, demos)\n"
         "  --help                      show this text\n";
}

FlagOutcome parse_flags(int argc, const char* const* argv, Settings& settings) {
  using Setter = std::function<std::optional<std::string>(std::string_view)>;
  const std::map<std::string_view, Setter> with_value{
      {"--port",
       [&](std::string_view text) -> std::optional<std::string> {
         const auto port = parse_integer(text, 0, 65535);
         if (!port) return "--port needs a number from 0 to 65535";
         settings.port = static_cast<int>(*port);
         return std::nullopt;
       }},
      {"--host",
       [&](std::string_view text) -> std::optional<std::string> {
         const std::string host(text);
         if (!is_loopback_ipv4(host)) return "--host must be a loopback address such as 127.0.0.1";
         settings.host = host;
         return std::nullopt;
       }},
      {"--public-origin",
       [&](std::string_view text) -> std::optional<std::string> {
         auto origin = plain_origin(text);
         if (!origin) return "--public-origin needs an http or https origin such as https://tallyfern.example";
         settings.public_origin_flag = std::move(*origin);
         return std::nullopt;
       }},
      {"--trusted-proxy",
       [&](std::string_view text) -> std::optional<std::string> {
         const std::string address(text);
         in_addr v4{};
         in6_addr v6{};
         if (inet_pton(AF_INET, address.c_str(), &v4) != 1 && inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
           return "--trusted-proxy needs an IP address such as 127.0.0.1";
         }
         settings.trusted_proxies.push_back(address);
         return std::nullopt;
       }},
      {"--data-dir",
       [&](std::string_view text) -> std::optional<std::string> {
         if (text.empty()) return "--data-dir needs a directory";
         settings.data_dir = std::filesystem::path(text);
         return std::nullopt;
       }},
      {"--database",
       [&](std::string_view text) -> std::optional<std::string> {
         if (!text.starts_with("postgresql://") && !text.starts_with("postgres://")) {
           return "--database needs a postgresql:// URI";
         }
         settings.database_url = std::string(text);
         return std::nullopt;
       }},
      {"--database-connections",
       [&](std::string_view text) -> std::optional<std::string> {
         const auto count = parse_integer(text, 1, 1000);
         if (!count) return "--database-connections needs a number from 1 to 1000";
         settings.database_connections = static_cast<int>(*count);
         return std::nullopt;
       }},
      {"--access-token-seconds",
       [&](std::string_view text) -> std::optional<std::string> {
         const auto seconds = parse_integer(text, 1, 366LL * 24 * 3600);
         if (!seconds) return "--access-token-seconds needs a whole number of seconds, at least 1";
         settings.access_token_seconds = *seconds;
         return std::nullopt;
       }},
      {"--starting-balance-cents",
       [&](std::string_view text) -> std::optional<std::string> {
         const auto cents = parse_integer(text, 0, 1'000'000'000);
         if (!cents) return "--starting-balance-cents needs a whole number of cents, 0 or more";
         settings.starting_balance_cents = *cents;
         return std::nullopt;
       }},
      {"--budget-sync-quota-bytes",
       [&](std::string_view text) -> std::optional<std::string> {
         const auto bytes = parse_integer(text, 1, 1LL << 50);
         if (!bytes) return "--budget-sync-quota-bytes needs a whole number of bytes, at least 1";
         settings.budget_sync_quota_bytes = *bytes;
         return std::nullopt;
       }},
      {"--budget-sync-rate",
       [&](std::string_view text) -> std::optional<std::string> {
         const auto rate = parse_integer(text, 1, 1'000'000);
         if (!rate) return "--budget-sync-rate needs a number from 1 to 1000000";
         settings.budget_sync_rate = *rate;
         return std::nullopt;
       }},
      {"--prices",
       [&](std::string_view text) -> std::optional<std::string> {
         if (text.empty()) return "--prices needs a file";
         settings.prices_file = std::filesystem::path(text);
         return std::nullopt;
       }},
  };
  const std::map<std::string_view, std::function<void()>> switches{
      {"--no-payments", [&] { settings.payments = false; }},
      {"--top-ups-closed", [&] { settings.top_ups_open = false; }},
      {"--sandbox-control", [&] { settings.sandbox_control = true; }},
  };

  for (int index = 1; index < argc; ++index) {
    std::string_view flag = argv[index];
    std::optional<std::string_view> inline_value;
    if (const auto equals = flag.find('='); flag.starts_with("--") && equals != std::string_view::npos) {
      inline_value = flag.substr(equals + 1);
      flag = flag.substr(0, equals);
    }
    if (flag == "--help" || flag == "-h") return {FlagOutcome::Action::help, {}};
    if (const auto setter = with_value.find(flag); setter != with_value.end()) {
      std::string_view value;
      if (inline_value) {
        value = *inline_value;
      } else if (index + 1 < argc) {
        value = argv[++index];
      } else {
        return error(std::string(flag) + " needs a value");
      }
      if (auto problem = setter->second(value)) return error(*problem);
      continue;
    }
    if (const auto toggle = switches.find(flag); toggle != switches.end() && !inline_value) {
      toggle->second();
      continue;
    }
    return error("unknown option: " + std::string(argv[index]));
  }

  if (settings.data_dir.empty()) {
    settings.data_dir = default_data_dir();
    if (settings.data_dir.empty()) return error("no --data-dir given and neither XDG_DATA_HOME nor HOME is set");
  }
  return {};
}

}  // namespace tallyfern::backend
