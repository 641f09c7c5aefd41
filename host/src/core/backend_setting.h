#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content_policy.h"
#include "core/result.h"

namespace tallyfern {

// The settings file in the app's configuration directory.
inline constexpr char kSettingsFileName[] = "settings.ini";
// The page module the host answers with the backend settings in use.
inline constexpr char kBackendSettingsModule[] = "js/backend_settings.js";

// A checked, normalised backend address.
struct BackendUrl {
  std::string base;    // without a trailing slash: paths are appended to it directly
  std::string origin;  // "scheme://host[:port]" as a page's origin reads, without the default port
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address without its brackets
  int port = 0;        // the explicit port or the scheme's default
  std::string path;    // "" or "/…" without a trailing slash
};

// Checks a configured backend address: an absolute http or https URL with a
// host, no user name or password, no query and no fragment, written in the
// characters a URL may hold. The error says what is wrong.
Result<BackendUrl> parse_backend_url(std::string_view text);

// Whether the host is this computer's loopback interface: 127.0.0.0/8,
// "localhost" or ::1.
bool is_loopback_host(std::string_view host);

// Where the installed backend would listen to serve this address: an IPv4
// loopback address and the port. Nothing when it cannot serve it (another
// computer, https, a base path, or IPv6, which it does not listen on).
struct LocalListenAddress {
  std::string host;
  int port;
};
std::optional<LocalListenAddress> local_listen_address(const BackendUrl& url);

// What the app is started with, before checking.
struct BackendSources {
  std::optional<std::string> flag_url;   // --backend-url
  bool flag_no_start = false;            // --no-backend-start
  std::optional<std::string> file_text;  // the settings file, when there is one
  std::string_view build_default;        // checked when the build is configured
};

// The backend in use and whether the app may start the installed one there.
struct BackendSetting {
  BackendUrl url;
  bool start_when_silent = true;
  std::vector<std::string> problems;  // each value passed over and why, for the log
};

// The flag over the settings file over the build's default. A value that does
// not pass is reported in `problems` and the next one in line is used. The
// settings file is a key file: [backend] url=… start=true|false.
BackendSetting resolve_backend_setting(const BackendSources& sources);

// The settings file's text, nothing when there is no file; a file that cannot
// be read adds to `problems`.
std::optional<std::string> read_settings_file(const std::filesystem::path& file, std::vector<std::string>& problems);

// The page module /js/backend_settings.js: the base URL in use and the origins
// of the bank and payment scripts, as JavaScript string literals.
std::string backend_settings_module(const BackendUrl& url, const PolicyOrigins& origins);

}  // namespace tallyfern
