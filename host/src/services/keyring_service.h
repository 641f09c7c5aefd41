#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "services/dispatcher.h"
#include "services/worker_pool.h"

namespace tallyfern {

// The application's one credential item in the Secret Service, found by the
// attribute application = the application identifier. The calls block on
// D-Bus, so they run in order on a worker thread of their own and answer
// through the dispatcher. The secret is never written to a file or a log.
class KeyringService {
 public:
  template <typename T>
  using Done = std::function<void(Result<T>)>;

  explicit KeyringService(Dispatcher dispatch);
  // Finishes the calls already made.
  ~KeyringService();

  KeyringService(const KeyringService&) = delete;
  KeyringService& operator=(const KeyringService&) = delete;

  // The item's text, or nothing when there is no item.
  void read(Done<std::optional<std::string>> done);
  // Creates the item, or replaces the text of the existing one.
  void replace(std::string text, Done<std::monostate> done);

 private:
  const Dispatcher dispatch_;
  WorkerPool worker_;
};

}  // namespace tallyfern
