#include "core/backend_setting.h"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

constexpr char kSettingsGroup[] = "backend";

// RFC 3986's unreserved and reserved characters and "%": anything else (spaces,
// quotes, angle brackets, control and non-ASCII characters) has no place in an
// address that ends up in a header and a script.
bool is_url_character(char c) {
  static constexpr std::string_view kMarks = "-._~:/?#[]@!$&'()*+,;=%";
  return std::isalnum(static_cast<unsigned char>(c)) || kMarks.find(c) != std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_name_host(std::string_view host) {
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}

bool is_ipv6_host(std::string_view host) {
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

bool is_loopback_ipv4(std::string_view host) {
  in_addr address{};
  return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

Error invalid(std::string_view text, std::string_view why) {
  return Error{"\"" + std::string(text) + "\" is not a usable backend address: " + std::string(why)};
}

struct FileSettings {
  std::optional<std::string> url;
  std::optional<bool> start;
};

FileSettings parse_settings_file(std::string_view text, std::vector<std::string>& problems) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* raw_error = nullptr;
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &raw_error)) {
    GErrorPtr error(raw_error);
    problems.push_back(std::string("the settings file is not a key file: ") + error->message);
    return {};
  }
  FileSettings settings;
  if (g_key_file_has_key(file.get(), kSettingsGroup, "url", nullptr)) {
    GPtr<gchar> url(g_key_file_get_string(file.get(), kSettingsGroup, "url", nullptr));
    if (url) settings.url = url.get();
  }
  if (g_key_file_has_key(file.get(), kSettingsGroup, "start", nullptr)) {
    gboolean start = g_key_file_get_boolean(file.get(), kSettingsGroup, "start", &raw_error);
    if (raw_error) {
      GErrorPtr error(raw_error);
      problems.push_back(std::string("the settings file's start is not true or false: ") + error->message);
    } else {
      settings.start = start;
    }
  }
  return settings;
}

}  // namespace

Result<BackendUrl> parse_backend_url(std::string_view text) {
  if (text.empty()) return invalid(text, "it is empty");
  if (!std::all_of(text.begin(), text.end(), is_url_character))
    return invalid(text, "it holds characters a URL may not");
  std::string owned(text);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return invalid(text, "it is not an absolute URL");
  BackendUrl url;
  url.scheme = lower(g_uri_get_scheme(uri.get()));
  if (url.scheme != "http" && url.scheme != "https") return invalid(text, "only http and https are allowed");
  if (g_uri_get_userinfo(uri.get())) return invalid(text, "it must not carry a user name or password");
  if (g_uri_get_query(uri.get())) return invalid(text, "it must not have a query");
  if (g_uri_get_fragment(uri.get())) return invalid(text, "it must not have a fragment");
  const char* host = g_uri_get_host(uri.get());
  url.host = lower(host ? host : "");
  if (url.host.empty()) return invalid(text, "it names no host");
  bool ipv6 = is_ipv6_host(url.host);
  if (!ipv6 && !is_name_host(url.host)) return invalid(text, "its host is not a name or an address");
  int default_port = url.scheme == "https" ? 443 : 80;
  int port = g_uri_get_port(uri.get());
  if (port == 0) return invalid(text, "its port is 0");
  url.port = port < 0 ? default_port : port;

  std::string_view path = g_uri_get_path(uri.get());
  while (path.ends_with('/')) path.remove_suffix(1);
  url.path = std::string(path);
  std::string host_part = ipv6 ? "[" + url.host + "]" : url.host;
  url.origin = url.scheme + "://" + host_part + (url.port == default_port ? "" : ":" + std::to_string(url.port));
  url.base = url.origin + url.path;
  return url;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  if (is_loopback_ipv4(host)) return true;
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
}

std::optional<LocalListenAddress> local_listen_address(const BackendUrl& url) {
  if (url.scheme != "http" || !url.path.empty()) return std::nullopt;
  if (url.host == "localhost") return LocalListenAddress{"127.0.0.1", url.port};
  if (is_loopback_ipv4(url.host)) return LocalListenAddress{url.host, url.port};
  return std::nullopt;
}

BackendSetting resolve_backend_setting(const BackendSources& sources) {
  BackendSetting setting;
  FileSettings file;
  if (sources.file_text) file = parse_settings_file(*sources.file_text, setting.problems);

  std::optional<BackendUrl> chosen;
  auto consider = [&](const std::optional<std::string>& candidate, std::string_view from) {
    if (chosen || !candidate) return;
    auto url = parse_backend_url(*candidate);
    if (url) {
      chosen = std::move(url).value();
    } else {
      setting.problems.push_back(std::string(from) + ": " + url.error() + "; passed over");
    }
  };
  consider(sources.flag_url, "--backend-url");
  consider(file.url, "the settings file's url");
  consider(std::string(sources.build_default), "the build's default");
  // The build's default is checked when the build is configured.
  setting.url = chosen ? std::move(*chosen) : BackendUrl{};
  setting.start_when_silent = !sources.flag_no_start && file.start.value_or(true);
  return setting;
}

std::optional<std::string> read_settings_file(const std::filesystem::path& file, std::vector<std::string>& problems) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &raw_error)) {
    GErrorPtr error(raw_error);
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      problems.push_back("cannot read the settings file " + file.string() + ": " + error->message);
    }
    return std::nullopt;
  }
  GPtr<gchar> owned(contents);
  return std::string(contents, length);
}

std::string backend_settings_module(const BackendUrl& url, const PolicyOrigins& origins) {
  auto literal = [](std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return "// The backend this app talks to, as its settings name it.\n"
         "export const BACKEND_BASE_URL = " +
         literal(url.base) + ";\nexport const PLAID_LINK_SCRIPT_ORIGIN = " + literal(origins.bank_script) +
         ";\nexport const PAYMENT_SCRIPT_ORIGIN = " + literal(origins.payment_script) + ";\n";
}

}  // namespace tallyfern
