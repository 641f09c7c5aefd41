/*
 * Registers three commands that answer with constants from the app's configuration; each handler
 * ignores its call and replies before it returns.
 */
#include "services/app_info_service.h"

#include "app_config.h"

namespace tallyfern {

void register_app_info_commands(bridge::CommandRouter& router) {
  router.add("app:name", [](const bridge::Call&, bridge::ReplyPtr reply) { reply->ok(config::kProductName); });
  router.add("app:version", [](const bridge::Call&, bridge::ReplyPtr reply) { reply->ok(config::kVersion); });
  router.add("app:identifier", [](const bridge::Call&, bridge::ReplyPtr reply) { reply->ok(config::kIdentifier); });
}

}  // namespace tallyfern
