#include "sandbox/sync_cursors.h"

#include <sodium.h>

#include <array>

namespace tallyfern::backend::sandbox {

namespace {

constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kCursorBytes = 8 + kTagBytes;

std::array<unsigned char, kTagBytes> tag(const std::string& key, std::string_view external_id, std::int64_t sequence) {
  // The newline marks where the id ends: id "a1" with 2 and id "a" with 12 would otherwise both
  // hash "a12".
  const std::string message = std::string(external_id) + "\n" + std::to_string(sequence);
  std::array<unsigned char, kTagBytes> out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     reinterpret_cast<const unsigned char*>(key.data()), key.size());
  return out;
}

}  // namespace

SyncCursors::SyncCursors(Connection& db) {
  // 32 random bytes in hex; the 64 characters themselves are the key.
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  std::string fresh(random.size() * 2 + 1, '\0');
  sodium_bin2hex(fresh.data(), fresh.size(), random.data(), random.size());
  fresh.pop_back();
  db.query("INSERT INTO bank_secrets (name, value) VALUES ('cursor_key', ?) ON CONFLICT DO NOTHING", fresh).run();
  auto row = db.query("SELECT value FROM bank_secrets WHERE name = 'cursor_key'");
  if (!row.step()) throw DatabaseError("the sync cursor key is missing");
  key_ = row.text(0);
}

std::string SyncCursors::encode(std::string_view external_id, std::int64_t sequence) const {
  std::array<unsigned char, kCursorBytes> raw{};
  const auto value = static_cast<std::uint64_t>(sequence);
  // Shifts run from 56 down to 0, so 258 ends in the bytes 1, 2.
  for (int i = 0; i < 8; ++i) raw[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (56 - 8 * i));
  const auto mac = tag(key_, external_id, sequence);
  std::copy(mac.begin(), mac.end(), raw.begin() + 8);
  std::string encoded(sodium_base64_ENCODED_LEN(kCursorBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

std::optional<std::int64_t> SyncCursors::decode(std::string_view external_id, std::string_view cursor) const {
  std::array<unsigned char, kCursorBytes> raw{};
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder may stop early and still succeed, so end is compared with
  // the end of the text to refuse trailing characters.
  if (cursor.size() > 64 ||
      sodium_base642bin(raw.data(), raw.size(), cursor.data(), cursor.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != kCursorBytes || end != cursor.data() + cursor.size()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | raw[i];
  const auto sequence = static_cast<std::int64_t>(value);
  // Zero passes, since it is the position of a connection without changes.
  if (sequence < 0) return std::nullopt;
  const auto expected = tag(key_, external_id, sequence);
  // Compares in constant time, so timing does not show how many tag bytes matched.
  if (sodium_memcmp(expected.data(), raw.data() + 8, kTagBytes) != 0) return std::nullopt;
  return sequence;
}

}  // namespace tallyfern::backend::sandbox
