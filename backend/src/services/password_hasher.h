#pragma once

#include <semaphore>
#include <string>
#include <string_view>

namespace tallyfern::backend {

// Argon2id password hashes (libsodium's interactive limits). Each hash takes
// tens of megabytes, so at most two run at once whatever the thread count.
class PasswordHasher {
 public:
  PasswordHasher();

  // Throws std::runtime_error when memory runs out.
  std::string hash(std::string_view password);
  bool verify(const std::string& stored_hash, std::string_view password);
  // Spends the time of a real check, for unknown accounts, so that the answer
  // time does not tell whether an e-mail is registered.
  void verify_nothing(std::string_view password);

 private:
  std::counting_semaphore<2> slots_{2};
  std::string dummy_hash_;
};

}  // namespace tallyfern::backend
