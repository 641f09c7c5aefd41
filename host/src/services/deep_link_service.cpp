#include "services/deep_link_service.h"

#include <glib.h>

#include "app_config.h"
#include "services/event_service.h"

namespace tallyfern {

namespace {

// A link must be valid UTF-8: anything else cannot be a URL the app made,
// and the pages could not be handed it as text.
bool is_app_link(const std::string& argument) {
  std::string prefix = std::string(config::kUrlScheme) + ":";
  return argument.size() > prefix.size() && g_ascii_strncasecmp(argument.c_str(), prefix.c_str(), prefix.size()) == 0 &&
         g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr);
}

}  // namespace

void DeepLinkService::register_commands(bridge::CommandRouter& router) {
  router.add("deep_link:get_current", [this](const bridge::Call&, bridge::ReplyPtr reply) {
    reply->ok(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr));
  });
}

void DeepLinkService::deliver(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const auto& argument : arguments)
    if (is_app_link(argument)) links.push_back(argument);
  if (links.empty()) return;
  emit_to_all(windows_, "deep-link://new-url", links);
  current_ = std::move(links);
}

}  // namespace tallyfern
