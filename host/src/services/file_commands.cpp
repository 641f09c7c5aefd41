/*
 * Maps page requests onto FileService, one call for each file command. The fs handlers read their
 * arguments, block while the file work runs and reply before returning; scope checks are left to
 * FileService, whose errors become failed replies. The service and the directories are held by
 * reference and must outlive the router.
 */
#include "services/file_commands.h"

namespace tallyfern {

namespace {

using bridge::Call;
using bridge::ReplyPtr;

// For operations without a result: null tells the page that it worked.
void answer(const ReplyPtr& reply, const Status& status) {
  if (status)
    reply->ok(nullptr);
  else
    reply->fail(status.error());
}

// Off unless asked for; without it, removing a directory that still has entries fails.
bool recursive(const Call& call) { return call.args.value("recursive", false); }

}  // namespace

void register_file_commands(bridge::CommandRouter& router, const FileService& files, const AppDirs& dirs) {
  router.add("path:resolve_directory", [&dirs](const Call& call, ReplyPtr reply) {
    std::string directory = bridge::string_arg(call, "directory");
    // An unknown name is thrown as a bad argument, not sent through reply.
    if (directory != "app_data") throw bridge::BadArgument("unknown directory: " + directory);
    reply->ok(dirs.data.string());
  });
  router.add("fs:exists", [&files](const Call& call, ReplyPtr reply) {
    auto result = files.exists(bridge::string_arg(call, "path"));
    // A missing file within the scope is a successful false; an error means that the path was
    // refused or could not be checked.
    result ? reply->ok(result.value()) : reply->fail(result.error());
  });
  router.add("fs:mkdir", [&files](const Call& call, ReplyPtr reply) {
    answer(reply, files.mkdir(bridge::string_arg(call, "path")));
  });
  router.add("fs:read_file", [&files](const Call& call, ReplyPtr reply) {
    auto result = files.read_file(bridge::string_arg(call, "path"));
    if (!result) return reply->fail(result.error());
    const auto& bytes = result.value();
    // The explicit length keeps zero bytes inside the file from ending the view early.
    reply->ok_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
  router.add("fs:stat", [&files](const Call& call, ReplyPtr reply) {
    auto result = files.stat(bridge::string_arg(call, "path"));
    if (!result) return reply->fail(result.error());
    const FileInfo& info = result.value();
    // The size is 0 for anything but a regular file, and mtime counts milliseconds since the Unix
    // epoch, so 1.5 seconds after it is 1500.
    reply->ok({{"isFile", info.is_file},
               {"isDirectory", info.is_directory},
               {"size", info.size},
               {"mtime", info.modified_ms}});
  });
  router.add("fs:copy_file", [&files](const Call& call, ReplyPtr reply) {
    // An existing target file is replaced in one step, by a rename over it.
    answer(reply, files.copy_file(bridge::string_arg(call, "from"), bridge::string_arg(call, "to")));
  });
  router.add("fs:write_file", [&files](const Call& call, ReplyPtr reply) {
    // Owns the data that the span below points into, so it must live until write_file returns.
    std::string bytes = bridge::bytes_arg(call);
    answer(reply, files.write_file(bridge::string_arg(call, "path"),
                                   {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  });
  router.add("fs:rename", [&files](const Call& call, ReplyPtr reply) {
    answer(reply, files.rename(bridge::string_arg(call, "from"), bridge::string_arg(call, "to")));
  });
  router.add("fs:remove", [&files](const Call& call, ReplyPtr reply) {
    // A symlink is removed itself, not what it points to.
    answer(reply, files.remove(bridge::string_arg(call, "path"), recursive(call)));
  });
}

}  // namespace tallyfern
