#include "services/shell_service.h"

#include <gio/gio.h>

#include <regex>

#include "core/gobject_ptr.h"

namespace tallyfern {

bool is_openable_target(std::string_view target) {
  static const std::regex kOpenable(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(target.begin(), target.end(), kOpenable);
}

namespace {

void launched_cb(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<bridge::ReplyPtr> reply(static_cast<bridge::ReplyPtr*>(data));
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
    (*reply)->ok(nullptr);
    return;
  }
  GErrorPtr error(raw_error);
  (*reply)->fail(error->message);
}

}  // namespace

void register_shell_commands(bridge::CommandRouter& router) {
  router.add("shell:open", [](const bridge::Call& call, bridge::ReplyPtr reply) {
    std::string target = bridge::string_arg(call, "target");
    if (!is_openable_target(target)) {
      reply->fail("shell open refused: " + target + " is not a web, mail or phone address");
      return;
    }
    g_app_info_launch_default_for_uri_async(target.c_str(), nullptr, nullptr, launched_cb,
                                            std::make_unique<bridge::ReplyPtr>(std::move(reply)).release());
  });
}

}  // namespace tallyfern
