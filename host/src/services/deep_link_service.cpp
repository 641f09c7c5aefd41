/*
 * Filters a start's arguments down to the app's links, emits them to the open windows and keeps
 * the newest non-empty list, so a page that loaded too late for the event can still fetch it.
 */
#include "services/deep_link_service.h"

#include "app_config.h"
#include "core/deep_link.h"
#include "services/event_service.h"

namespace tallyfern {

void DeepLinkService::register_commands(bridge::CommandRouter& router) {
  router.add("deep_link:get_current", [this](const bridge::Call&, bridge::ReplyPtr reply) {
    // Null until a first delivery has held a link.
    reply->ok(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr));
  });
}

void DeepLinkService::deliver(const std::vector<std::string>& arguments) {
  std::vector<std::string> links = app_links(arguments, config::kUrlScheme);
  if (links.empty()) return;
  // Must come before the move below, which takes the list out of links.
  emit_to_all(windows_, "deep-link://new-url", links);
  current_ = std::move(links);
}

}  // namespace tallyfern
