#include "budget_sync/budget_sync_ids.h"

#include <sodium.h>

#include <algorithm>

namespace tallyfern::backend {

namespace {

constexpr std::size_t kIdBytes = 16;

}  // namespace

std::string new_budget_sync_id() {
  unsigned char raw[kIdBytes];
  randombytes_buf(raw, sizeof raw);
  std::string hex(kIdBytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw, sizeof raw);
  hex.pop_back();
  return hex;
}

bool is_budget_sync_id(std::string_view text) {
  return text.size() == kIdBytes * 2 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tallyfern::backend
