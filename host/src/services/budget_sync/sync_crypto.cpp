#include "services/budget_sync/sync_crypto.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyfern::budget_sync {
namespace {

using nlohmann::json;

// Argon2id cost of the passphrase key. Stored in each envelope, so it can
// grow later; an envelope asking for more than the ceilings is refused, so a
// doctored one cannot stall the app.
constexpr unsigned long long kOpsLimit = 3;
constexpr std::size_t kMemLimit = std::size_t{64} << 20;
constexpr unsigned long long kMaxOpsLimit = 10;
constexpr std::size_t kMaxMemLimit = std::size_t{1} << 30;

// Crockford's base32 without the letters easily misread.
constexpr std::string_view kRecoveryAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kRecoveryGroup = 4;

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not start");
}

std::string recovery_text(const BudgetKey& key) {
  std::string digits;
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < BudgetKey::kSize; ++i) {
    buffer = (buffer << 8) | key.data()[i];
    bits += 8;
    while (bits >= 5) {
      digits += kRecoveryAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) digits += kRecoveryAlphabet[(buffer << (5 - bits)) & 31];
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % kRecoveryGroup == 0) grouped += '-';
    grouped += digits[i];
  }
  sodium_memzero(digits.data(), digits.size());
  return grouped;
}

// The recovery key as typed: case, spaces and dashes do not matter, and the
// easily confused O, I and L read as 0, 1 and 1.
std::optional<BudgetKey> parse_recovery(std::string_view text) {
  Bytes bytes;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t digits = 0;
  for (char raw : text) {
    if (raw == '-' || raw == ' ') continue;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    auto at = kRecoveryAlphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    ++digits;
    buffer = (buffer << 5) | static_cast<unsigned>(at);
    bits += 5;
    if (bits >= 8) {
      bytes.push_back(static_cast<unsigned char>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  if (digits != (BudgetKey::kSize * 8 + 4) / 5) return std::nullopt;
  auto key = BudgetKey::from(std::span(bytes).first(std::min(bytes.size(), BudgetKey::kSize)));
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

json wrap(const BudgetKey& wrapping, const BudgetKey& key) {
  Bytes sealed = seal(wrapping, "tallyfern budget key", std::span(key.data(), BudgetKey::kSize));
  return to_base64(sealed);
}

std::optional<BudgetKey> unwrap(const BudgetKey& wrapping, const json& wrapped) {
  if (!wrapped.is_string()) return std::nullopt;
  auto sealed = from_base64(wrapped.get<std::string>());
  if (!sealed) return std::nullopt;
  auto plain = open(wrapping, "tallyfern budget key", *sealed);
  if (!plain) return std::nullopt;
  auto key = BudgetKey::from(*plain);
  sodium_memzero(plain->data(), plain->size());
  return key;
}

std::optional<BudgetKey> passphrase_key(std::string_view passphrase, std::span<const unsigned char> salt,
                                        unsigned long long ops, std::size_t mem) {
  BudgetKey derived;
  if (salt.size() != crypto_pwhash_SALTBYTES) return std::nullopt;
  if (crypto_pwhash(derived.data(), BudgetKey::kSize, passphrase.data(), passphrase.size(), salt.data(), ops, mem,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return derived;
}

}  // namespace

BudgetKey::BudgetKey() = default;
BudgetKey::~BudgetKey() { sodium_memzero(bytes_.data(), bytes_.size()); }
BudgetKey::BudgetKey(const BudgetKey& other) = default;
BudgetKey& BudgetKey::operator=(const BudgetKey& other) = default;

BudgetKey BudgetKey::random() {
  ensure_sodium();
  BudgetKey key;
  randombytes_buf(key.data(), kSize);
  return key;
}

std::optional<BudgetKey> BudgetKey::from(std::span<const unsigned char> bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  BudgetKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

Result<NewEnvelope> seal_new_envelope(std::string_view passphrase) {
  ensure_sodium();
  NewEnvelope made{"", "", BudgetKey::random()};
  BudgetKey recovery = BudgetKey::random();
  Bytes salt(crypto_pwhash_SALTBYTES);
  randombytes_buf(salt.data(), salt.size());
  auto derived = passphrase_key(passphrase, salt, kOpsLimit, kMemLimit);
  if (!derived) return Error{"The sync key could not be made: not enough memory."};
  json envelope{{"v", 1},
                {"kdf", "argon2id13"},
                {"salt", to_base64(salt)},
                {"ops", kOpsLimit},
                {"mem", kMemLimit},
                {"passphrase", wrap(*derived, made.key)},
                {"recovery", wrap(recovery, made.key)}};
  std::string text = envelope.dump();
  made.envelope = to_base64(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  made.recovery = recovery_text(recovery);
  return made;
}

Result<BudgetKey> open_envelope(std::string_view envelope, std::string_view secret) {
  ensure_sodium();
  auto decoded = from_base64(envelope);
  if (!decoded) return Error{"The synced budget's key envelope is damaged."};
  json parsed = json::parse(decoded->begin(), decoded->end(), nullptr, false);
  if (!parsed.is_object() || parsed.value("v", 0) != 1) return Error{"The synced budget's key envelope is damaged."};

  if (auto recovery = parse_recovery(secret)) {
    if (auto key = unwrap(*recovery, parsed.value("recovery", json()))) return *key;
  }
  auto salt = from_base64(parsed.value("salt", std::string()));
  const json ops = parsed.value("ops", json());
  const json mem = parsed.value("mem", json());
  if (!salt || !ops.is_number_unsigned() || !mem.is_number_unsigned() || ops.get<unsigned long long>() > kMaxOpsLimit ||
      mem.get<std::size_t>() > kMaxMemLimit) {
    return Error{"The synced budget's key envelope is damaged."};
  }
  auto derived = passphrase_key(secret, *salt, ops.get<unsigned long long>(), mem.get<std::size_t>());
  if (!derived) return Error{kWrongSecret};
  if (auto key = unwrap(*derived, parsed.value("passphrase", json()))) return *key;
  return Error{kWrongSecret};
}

Bytes seal(const BudgetKey& key, std::string_view associated, std::span<const unsigned char> plain) {
  ensure_sodium();
  Bytes sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  randombytes_buf(sealed.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length, plain.data(), plain.size(),
      reinterpret_cast<const unsigned char*>(associated.data()), associated.size(), nullptr, sealed.data(), key.data());
  sealed.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + length);
  return sealed;
}

std::optional<Bytes> open(const BudgetKey& key, std::string_view associated, std::span<const unsigned char> sealed) {
  ensure_sodium();
  constexpr std::size_t kOverhead =
      crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (sealed.size() < kOverhead) return std::nullopt;
  Bytes plain(sealed.size() - kOverhead);
  unsigned long long length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr,
                                                 sealed.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                 sealed.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                 reinterpret_cast<const unsigned char*>(associated.data()),
                                                 associated.size(), sealed.data(), key.data()) != 0) {
    return std::nullopt;
  }
  plain.resize(length);
  return plain;
}

std::string to_base64(std::span<const unsigned char> bytes) {
  ensure_sodium();
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<Bytes> from_base64(std::string_view text) {
  ensure_sodium();
  Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

void wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }
void wipe(Bytes& bytes) { sodium_memzero(bytes.data(), bytes.size()); }

std::string random_hex(std::size_t count) {
  ensure_sodium();
  Bytes bytes(count);
  randombytes_buf(bytes.data(), count);
  std::string text(count * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), count);
  text.resize(count * 2);
  return text;
}

}  // namespace tallyfern::budget_sync
