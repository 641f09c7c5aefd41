#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/result.h"
#include "services/dispatcher.h"

namespace tallyfern::testing {

// Stands in for the GTK main loop: services hand completions to it from their
// threads and the test thread runs them, as the host's main loop would.
class MainLoopQueue {
 public:
  Dispatcher dispatcher() {
    return [this](std::function<void()> completion) {
      {
        std::lock_guard lock(mutex_);
        completions_.push_back(std::move(completion));
      }
      posted_.notify_one();
    };
  }

  // Runs completions on this thread until done() holds. False when nothing
  // arrives for a long while, so a lost answer fails instead of hanging.
  bool run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> completion;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !completions_.empty(); })) return false;
        completion = std::move(completions_.front());
        completions_.pop_front();
      }
      completion();
    }
    return true;
  }

  // Makes one call and runs the loop until it answers.
  template <typename T, typename Call>
  Result<T> await(Call call) {
    std::optional<Result<T>> answer;
    call([&answer](Result<T> result) { answer.emplace(std::move(result)); });
    if (!run_until([&answer] { return answer.has_value(); })) return Error{"no answer"};
    return std::move(*answer);
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> completions_;
};

}  // namespace tallyfern::testing
