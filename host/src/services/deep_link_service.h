#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/command_router.h"
#include "services/window_registry.h"

namespace tallyfern {

// Links of the app's own URL scheme. Each delivery is emitted to the pages as
// "deep-link://new-url" and then becomes the current list.
class DeepLinkService {
 public:
  explicit DeepLinkService(const WindowRegistry& windows) : windows_(windows) {}

  void register_commands(bridge::CommandRouter& router);

  // Takes the "tallyfern:" URLs among a start's arguments; ignores the rest,
  // and does nothing when there are none.
  void deliver(const std::vector<std::string>& arguments);

 private:
  const WindowRegistry& windows_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace tallyfern
