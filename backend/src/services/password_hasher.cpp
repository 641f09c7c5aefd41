/*
 * Hashes and checks passwords with libsodium, each call holding one of two shared slots while it
 * works.
 */
#include "services/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

// Waits for a free slot and gives it back on scope exit, also when hashing throws. Copying is
// barred because a copy would release the slot twice.
class Slot {
 public:
  explicit Slot(std::counting_semaphore<2>& slots) : slots_(slots) { slots_.acquire(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() { slots_.release(); }

 private:
  std::counting_semaphore<2>& slots_;
};

}  // namespace

// Calls hash during construction, so slots_ must stay declared before dummy_hash_.
PasswordHasher::PasswordHasher() : dummy_hash_(hash(random_token(16))) {}

std::string PasswordHasher::hash(std::string_view password) {
  Slot slot(slots_);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  return out;
}

bool PasswordHasher::verify(const std::string& stored_hash, std::string_view password) {
  Slot slot(slots_);
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

// verify takes the slot itself; holding one here as well could deadlock.
void PasswordHasher::verify_nothing(std::string_view password) { verify(dummy_hash_, password); }

}  // namespace tallyfern::backend
