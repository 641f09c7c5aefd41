/*
 * Makes random tokens, hashes them for storage and screens incoming text by length and alphabet.
 */
#include "sandbox/tokens.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace tallyfern::backend::sandbox {

std::string random_token(std::string_view prefix, std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  randombytes_buf(random.data(), random.size());
  std::string encoded(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), random.data(), random.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The buffer length counts a terminating zero, which is cut off here: 24 bytes need 33 places
  // and leave 32 characters.
  encoded.resize(encoded.find('\0'));
  return std::string(prefix) + encoded;
}

// Uses no key or salt, so the same token gives the same 64 hex characters each time and can be
// looked up by its hash.
std::string token_hash(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

bool token_shaped(std::string_view text) {
  if (text.empty() || text.size() > 200) return false;
  for (const char c : text) {
    // Plain ranges keep the test independent of the locale and refuse bytes outside ASCII.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace tallyfern::backend::sandbox
