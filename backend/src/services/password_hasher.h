#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tallyfern::backend {

// The hashing queue is full: the request should be answered 503 with a
// Retry-After, not kept waiting.
class HashingBusy : public std::runtime_error {
 public:
  HashingBusy() : std::runtime_error("password hashing is busy") {}
};

// Argon2id password hashes (libsodium's interactive limits). Each hash takes
// tens of megabytes and a core for a while, so a fixed number of threads do
// them all, and only a short list of requests may wait for one; a request
// beyond that list is refused (HashingBusy) at once instead of holding one of
// the server's connection workers.
class PasswordHasher {
 public:
  // Half the cores, so answering requests always keeps the other half.
  static std::size_t default_threads() { return std::max(1u, std::thread::hardware_concurrency() / 2); }
  static constexpr std::size_t kWaiting = 6;
  // How much lower the hashing threads' CPU priority is than the server's.
  static constexpr int kNiceness = 10;

  // A place in the queue, taken before the work is known. Each use ends it;
  // one left unused gives its place back.
  class Turn {
   public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    ~Turn();

    // Throws std::runtime_error when memory runs out.
    std::string hash(std::string_view password) &&;
    bool verify(const std::string& stored_hash, std::string_view password) &&;
    // Spends the time of a real check, for unknown accounts, so that the
    // answer time does not tell whether an e-mail is registered.
    void verify_nothing(std::string_view password) &&;

   private:
    friend class PasswordHasher;
    explicit Turn(PasswordHasher& hasher) : hasher_(&hasher) {}
    PasswordHasher* hasher_;
  };

  explicit PasswordHasher(std::size_t threads = default_threads(), std::size_t waiting = kWaiting);
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;
  ~PasswordHasher();

  // Throws HashingBusy when every thread is taken and the waiting list is full.
  Turn reserve();

  // Each of these reserves a turn first, so each may throw HashingBusy.
  std::string hash(std::string_view password) { return reserve().hash(password); }
  bool verify(const std::string& stored_hash, std::string_view password) {
    return reserve().verify(stored_hash, password);
  }
  void verify_nothing(std::string_view password) { reserve().verify_nothing(password); }

 private:
  // Runs `job` on a hashing thread for a reserved turn and waits for it.
  void run(const std::function<void()>& job);
  void release();
  void work();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t taken_ = 0;  // turns reserved, queued or running
  bool stopping_ = false;
  std::string dummy_hash_;
  std::vector<std::thread> threads_;
};

}  // namespace tallyfern::backend
