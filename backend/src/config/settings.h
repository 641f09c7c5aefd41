#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tallyfern::backend {

// The server's settings, from its command-line flags. The atomics can be
// changed at run time through sandbox control; everything else is fixed.
struct Settings {
  std::string host = "127.0.0.1";
  int port = 47630;
  std::filesystem::path data_dir;
  std::string database_url;           // empty: SQLite in data_dir
  int database_connections = 8;       // PostgreSQL connections at most
  std::filesystem::path prices_file;  // empty: built-in prices
  std::string public_origin_flag;     // empty: the address listened on
  // Proxies whose X-Forwarded-For names the client (see client_address.h).
  std::vector<std::string> trusted_proxies;
  bool payments = true;          // card payments on (publishable key offered)
  bool sandbox_control = false;  // /sandbox/... endpoints answer
  std::int64_t starting_balance_cents = 100;
  // Budget sync, per account: bytes stored at most, and appends plus
  // snapshot parts per minute.
  std::int64_t budget_sync_quota_bytes = 256LL << 20;
  std::int64_t budget_sync_rate = 240;

  std::atomic<bool> top_ups_open{true};
  std::atomic<std::int64_t> access_token_seconds{15 * 60};
  std::atomic<std::int64_t> refresh_token_seconds{30 * 24 * 3600};
  std::atomic<std::int64_t> bank_answer_delay_ms{0};  // sandbox control only

  // The address this server listens on, e.g. "http://127.0.0.1:47630".
  std::string bound_origin() const { return "http://" + host + ":" + std::to_string(port); }
  // The origin pages use to reach this server: --public-origin when given
  // (a proxy in front), else the address listened on.
  std::string public_origin() const { return public_origin_flag.empty() ? bound_origin() : public_origin_flag; }
};

}  // namespace tallyfern::backend
