#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallyfern::budget_sync {

using Bytes = std::vector<unsigned char>;

// A budget's 256-bit key. Wiped when it goes.
class BudgetKey {
 public:
  static constexpr std::size_t kSize = 32;

  BudgetKey();
  ~BudgetKey();
  BudgetKey(const BudgetKey& other);
  BudgetKey& operator=(const BudgetKey& other);

  static BudgetKey random();
  // From kSize bytes; nullopt for any other length.
  static std::optional<BudgetKey> from(std::span<const unsigned char> bytes);

  const unsigned char* data() const { return bytes_.data(); }
  unsigned char* data() { return bytes_.data(); }

 private:
  std::array<unsigned char, kSize> bytes_{};
};

// The key envelope the backend keeps for a budget: the budget key wrapped once
// with a key derived from the passphrase (Argon2id) and once with the
// recovery key. Either opens it; the backend can do neither.
struct NewEnvelope {
  std::string envelope;  // Base64 of the envelope's JSON
  std::string recovery;  // the recovery key as the user writes it down
  BudgetKey key;
};
Result<NewEnvelope> seal_new_envelope(std::string_view passphrase);

// The budget key from an envelope and the passphrase or the recovery key.
// Fails with kWrongSecret when neither opens it.
Result<BudgetKey> open_envelope(std::string_view envelope, std::string_view secret);
inline constexpr char kWrongSecret[] = "That passphrase or recovery key does not open this budget.";

// XChaCha20-Poly1305 with the budget key: a fresh random nonce, then the
// ciphertext. The associated data binds a sealed text to its budget.
Bytes seal(const BudgetKey& key, std::string_view associated, std::span<const unsigned char> plain);
std::optional<Bytes> open(const BudgetKey& key, std::string_view associated, std::span<const unsigned char> sealed);

std::string to_base64(std::span<const unsigned char> bytes);
std::optional<Bytes> from_base64(std::string_view text);
// Overwrites a secret's bytes before the memory is given back.
void wipe(std::string& text);
void wipe(Bytes& bytes);
// Random bytes as lowercase hexadecimal.
std::string random_hex(std::size_t bytes);

}  // namespace tallyfern::budget_sync
