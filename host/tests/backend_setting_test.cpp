#include "core/backend_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_config.h"

namespace tallyfern {
namespace {

TEST(BackendUrl, AcceptsHttpAndHttpsAndNormalisesTheAddress) {
  struct Case {
    const char* text;
    const char* base;
    const char* origin;
    const char* host;
    int port;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:47630", "http://127.0.0.1:47630", "http://127.0.0.1:47630", "127.0.0.1", 47630},
      {"HTTP://LocalHost:8080/", "http://localhost:8080", "http://localhost:8080", "localhost", 8080},
      {"https://zelk.example.test/base//", "https://zelk.example.test/base", "https://zelk.example.test",
       "zelk.example.test", 443},
      {"http://example.test:80/api", "http://example.test/api", "http://example.test", "example.test", 80},
      {"http://[::1]:9000", "http://[::1]:9000", "http://[::1]:9000", "::1", 9000},
  };
  for (const auto& c : cases) {
    auto url = parse_backend_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error();
    EXPECT_EQ(url.value().base, c.base) << c.text;
    EXPECT_EQ(url.value().origin, c.origin) << c.text;
    EXPECT_EQ(url.value().host, c.host) << c.text;
    EXPECT_EQ(url.value().port, c.port) << c.text;
  }
}

TEST(BackendUrl, RefusesWhatIsNotAnAbsoluteHttpAddressWithoutCredentialsQueryOrFragment) {
  const std::vector<std::string> refused = {
      "",
      "127.0.0.1:47630",
      "/api",
      "ftp://127.0.0.1/",
      "javascript:alert(1)",
      "http://user:secret@127.0.0.1:47630",
      "http://user@127.0.0.1:47630",
      "http://127.0.0.1:47630/#top",
      "http://127.0.0.1:47630/?a=1",
      "http://127.0.0.1:99999",
      "http://127.0.0.1:0",
      "http://",
      "http:///path",
      "http://127.0.0.1:47630 'unsafe-inline'",
      "http://127.0.0.1:47630;script-src",
      "http://exa\"mple.test",
      "http://bücher.example",
      std::string("http://127.0.0.1\0:1", 19),
      "http://127.0.0.1:47630/\n",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_backend_url(text)) << text;
}

TEST(BackendUrl, TheBuildDefaultIsUsable) { EXPECT_TRUE(parse_backend_url(config::kBackendBaseUrl)); }

TEST(BackendUrl, KnowsLoopbackHostsAndWhereTheInstalledBackendWouldListen) {
  struct Case {
    const char* text;
    bool loopback;
    std::optional<std::string> listen_host;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:5000", true, "127.0.0.1"},
      {"http://127.1.2.3:5000", true, "127.1.2.3"},
      {"http://localhost:5000", true, "127.0.0.1"},
      {"http://[::1]:5000", true, std::nullopt},  // the backend listens on IPv4 only
      {"https://127.0.0.1:5000", true, std::nullopt},
      {"http://127.0.0.1:5000/base", true, std::nullopt},
      {"http://128.0.0.1:5000", false, std::nullopt},
      {"http://localhost.example.test:5000", false, std::nullopt},
      {"http://[::2]:5000", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = parse_backend_url(c.text).value();
    EXPECT_EQ(is_loopback_host(url.host), c.loopback) << c.text;
    auto listen = local_listen_address(url);
    EXPECT_EQ(listen ? std::optional<std::string>(listen->host) : std::nullopt, c.listen_host) << c.text;
    if (listen) {
      EXPECT_EQ(listen->port, 5000) << c.text;
    }
  }
}

constexpr char kDefault[] = "http://127.0.0.1:47630";

TEST(BackendSetting, TheFlagWinsOverTheFileWhichWinsOverTheDefault) {
  struct Case {
    std::optional<std::string> flag;
    std::optional<std::string> file;
    const char* used;
    std::size_t problems;
  };
  const std::string file_url = "[backend]\nurl=http://127.0.0.1:5001\n";
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, kDefault, 0},
      {std::nullopt, file_url, "http://127.0.0.1:5001", 0},
      {"http://127.0.0.1:5002", file_url, "http://127.0.0.1:5002", 0},
      {"http://127.0.0.1:5002", std::nullopt, "http://127.0.0.1:5002", 0},
      // A value that does not pass is reported and the next in line is used.
      {"ftp://127.0.0.1:5002", file_url, "http://127.0.0.1:5001", 1},
      {"", std::nullopt, kDefault, 1},
      {std::nullopt, "[backend]\nurl=http://user:pw@127.0.0.1:5001\n", kDefault, 1},
      {"http://127.0.0.1:5002#x", "[backend]\nurl=nonsense\n", kDefault, 2},
      // A file that is no key file, or has no url, leaves the default.
      {std::nullopt, "url=http://127.0.0.1:5001\n", kDefault, 1},
      {std::nullopt, "[other]\nurl=http://127.0.0.1:5001\n", kDefault, 0},
      {std::nullopt, std::string("\xff\xfe\0[backend", 10), kDefault, 1},
      {std::nullopt, "", kDefault, 0},
  };
  for (const auto& c : cases) {
    auto setting = resolve_backend_setting({c.flag, false, c.file, kDefault});
    std::string label = c.flag.value_or("(no flag)") + " / " + c.file.value_or("(no file)");
    EXPECT_EQ(setting.url.base, c.used) << label;
    EXPECT_EQ(setting.problems.size(), c.problems) << label;
  }
}

TEST(BackendSetting, StartingTheInstalledBackendIsOnUnlessTheFlagOrTheFileTurnsItOff) {
  struct Case {
    bool no_start_flag;
    std::optional<std::string> file;
    bool start;
    std::size_t problems;
  };
  const std::vector<Case> cases = {
      {false, std::nullopt, true, 0},
      {true, std::nullopt, false, 0},
      {false, "[backend]\nstart=false\n", false, 0},
      {false, "[backend]\nstart=true\n", true, 0},
      {true, "[backend]\nstart=true\n", false, 0},
      {false, "[backend]\nstart=maybe\n", true, 1},
  };
  for (const auto& c : cases) {
    auto setting = resolve_backend_setting({std::nullopt, c.no_start_flag, c.file, kDefault});
    EXPECT_EQ(setting.start_when_silent, c.start) << c.file.value_or("(no file)");
    EXPECT_EQ(setting.problems.size(), c.problems) << c.file.value_or("(no file)");
  }
}

TEST(BackendSettingsModule, WritesTheBaseUrlAndScriptOriginsAsStringLiterals) {
  auto url = parse_backend_url("http://127.0.0.1:5001/").value();
  auto origins = policy_origins(url.origin, "", "https://pay.example.test");
  EXPECT_EQ(backend_settings_module(url, origins),
            "// The backend this app talks to, as its settings name it.\n"
            "export const BACKEND_BASE_URL = \"http://127.0.0.1:5001\";\n"
            "export const PLAID_LINK_SCRIPT_ORIGIN = \"http://127.0.0.1:5001\";\n"
            "export const PAYMENT_SCRIPT_ORIGIN = \"https://pay.example.test\";\n");
  auto odd = policy_origins(url.origin, "x\";alert(1)//\n", "");
  EXPECT_NE(backend_settings_module(url, odd).find(R"("x\";alert(1)//\n")"), std::string::npos);
}

TEST(ContentPolicy, NamesExactlyTheConfiguredOriginsAndNoOtherLoopbackPort) {
  auto policy = content_security_policy("<script>boot()</script>",
                                        policy_origins("http://127.0.0.1:5001", "", "https://pay.example.test"));
  EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:5001 https://pay.example.test;"), std::string::npos)
      << policy;
  EXPECT_NE(policy.find("frame-src http://127.0.0.1:5001 https://pay.example.test;"), std::string::npos) << policy;
  EXPECT_EQ(policy.find(":*"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("localhost"), std::string::npos) << policy;
}

}  // namespace
}  // namespace tallyfern
