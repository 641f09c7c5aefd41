/*
 * Passes a page's target through openable_url and hands the accepted result to GIO, which launches
 * it asynchronously. The reply travels as the callback's user data and is settled there, or at
 * once if the target is refused.
 */
#include "services/shell_service.h"

#include <gio/gio.h>

#include "core/external_url.h"
#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

void launched_cb(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the ownership released at launch, so both return paths free the holder.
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
    auto target = openable_url(bridge::string_arg(call, "target"));
    if (!target) {
      reply->fail(target.error());
      return;
    }
    g_app_info_launch_default_for_uri_async(target.value().c_str(), nullptr, nullptr, launched_cb,
                                            std::make_unique<bridge::ReplyPtr>(std::move(reply)).release());
  });
}

}  // namespace tallyfern
