/*
 * Finds a saved file by its number, checks that it is still there and has the file manager show
 * it. The command holds saved by reference, so saved must outlive the router.
 */
#include "services/download_commands.h"

#include <glib.h>

#include <climits>
#include <system_error>

#include "core/download_destination.h"
#include "services/file_manager.h"

namespace tallyfern {

void register_download_commands(bridge::CommandRouter& router, const SavedDownloads& saved) {
  router.add("download:show", [&saved](const bridge::Call& call, bridge::ReplyPtr reply) {
    auto file = saved.find(bridge::int_arg(call, "id", 0, 1, INT_MAX));
    if (!file) {
      reply->fail("no file was saved under that number");
      return;
    }
    // A check that fails returns false, so it is treated like a missing file.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(*file, ignored)) {
      reply->fail(file->filename().string() + " is no longer in " + shown_path(file->parent_path(), g_get_home_dir()));
      return;
    }
    // The callback keeps its own reply because the handler returns before the outcome is known.
    show_in_file_manager(*file, open_with_default_handler, [reply](const Status& shown) {
      if (shown)
        reply->ok(nullptr);
      else
        reply->fail(shown.error());
    });
  });
}

}  // namespace tallyfern
