#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tallyfern::backend {

// The server's settings, from its command-line flags. The atomics can be
// changed at run time through sandbox control; everything else is fixed.
struct Settings {
  std::string host = "127.0.0.1";
  int port = 47630;
  std::filesystem::path data_dir;
  std::filesystem::path prices_file;  // empty: built-in prices
  bool payments = true;               // card payments on (publishable key offered)
  bool sandbox_control = false;       // /sandbox/... endpoints answer
  std::int64_t starting_balance_cents = 100;

  std::atomic<bool> top_ups_open{true};
  std::atomic<std::int64_t> access_token_seconds{15 * 60};
  std::atomic<std::int64_t> refresh_token_seconds{30 * 24 * 3600};

  // The origin pages use to reach this server, e.g. "http://127.0.0.1:47630";
  // the stand-in scripts and redirect pages build their URLs from it.
  std::string public_origin() const { return "http://" + host + ":" + std::to_string(port); }
};

}  // namespace tallyfern::backend
