#include "services/password_hasher.h"

#include <sodium.h>
#include <unistd.h>

#include <future>
#include <utility>

#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

std::string argon2id_hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  return out;
}

}  // namespace

PasswordHasher::PasswordHasher(std::size_t threads, std::size_t waiting)
    : capacity_(threads + waiting), dummy_hash_(argon2id_hash(random_token(16))) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PasswordHasher::~PasswordHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

PasswordHasher::Turn PasswordHasher::reserve() {
  std::lock_guard lock(mutex_);
  if (taken_ >= capacity_) throw HashingBusy();
  ++taken_;
  return Turn(*this);
}

void PasswordHasher::release() {
  std::lock_guard lock(mutex_);
  --taken_;
}

void PasswordHasher::run(const std::function<void()>& job) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back([this, &job, &done] {
      std::exception_ptr failure;
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      // The turn ends before its caller wakes, so the caller's next turn
      // finds the place free.
      release();
      if (failure) {
        done.set_exception(failure);
      } else {
        done.set_value();
      }
    });
  }
  wake_.notify_one();
  finished.get();
}

void PasswordHasher::work() {
  // Hashing yields the cores to answering requests (the nice value is per
  // thread on Linux): a burst of sign-ins slows sign-ins, not the server.
  [[maybe_unused]] const int niceness = nice(kNiceness);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Jobs already queued still run: their callers are waiting for them.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

PasswordHasher::Turn::Turn(Turn&& other) noexcept : hasher_(std::exchange(other.hasher_, nullptr)) {}

PasswordHasher::Turn::~Turn() {
  if (hasher_) hasher_->release();
}

std::string PasswordHasher::Turn::hash(std::string_view password) && {
  std::string out;
  std::exchange(hasher_, nullptr)->run([&] { out = argon2id_hash(password); });
  return out;
}

bool PasswordHasher::Turn::verify(const std::string& stored_hash, std::string_view password) && {
  bool matches = false;
  std::exchange(hasher_, nullptr)->run([&] {
    matches = crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
  });
  return matches;
}

void PasswordHasher::Turn::verify_nothing(std::string_view password) && {
  auto* hasher = hasher_;
  std::move(*this).verify(hasher->dummy_hash_, password);
}

}  // namespace tallyfern::backend
