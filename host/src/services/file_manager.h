#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace tallyfern {

// Called once with the outcome of an opening.
using OpenDone = std::function<void(Status)>;
// Opens a URI with some handler; calls done once.
using OpenUri = std::function<void(const std::string& uri, OpenDone done)>;

// Shows file, selected, in the desktop's file manager: the
// org.freedesktop.FileManager1 ShowItems call on the session bus. When no
// file manager answers it (none running, no session bus), the file's folder
// is opened with open_folder instead. Calls done once, on the thread of the
// default main context.
void show_in_file_manager(const std::filesystem::path& file, OpenUri open_folder, OpenDone done);

// Opens uri with the desktop's default handler.
void open_with_default_handler(const std::string& uri, OpenDone done);

}  // namespace tallyfern
