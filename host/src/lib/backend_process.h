#pragma once

#include <glib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tallyfern {

// A backend the app started. It is stopped when this object goes (SIGTERM,
// a bounded wait, then SIGKILL), and by the kernel should the app die first.
class BackendProcess {
 public:
  // Starts `program` with `arguments`. The kernel's stop follows the spawning
  // thread, so call it on the main thread, which lives as long as the app.
  static Result<std::unique_ptr<BackendProcess>> spawn(const std::filesystem::path& program,
                                                       const std::vector<std::string>& arguments);
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;
  ~BackendProcess();

  // How it ended, once it has; nothing while it runs.
  std::optional<std::string> ended();

 private:
  // Only spawn() makes one.
  struct Spawned {
    GPid pid;
  };

 public:
  explicit BackendProcess(Spawned spawned) : pid_(spawned.pid) {}

 private:
  GPid pid_;
  bool reaped_ = false;
};

}  // namespace tallyfern
