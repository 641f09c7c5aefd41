#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tallyfern {

// Where a download goes: the desktop's Downloads directory, or ~/Downloads
// when the desktop names none. Never the working directory.
std::filesystem::path downloads_directory(const char* desktop_downloads, const std::filesystem::path& home);

// The file name a download is saved under: the last component of what the
// page suggests, without leading dots, so it is neither hidden nor a path;
// "download" when nothing is left.
std::filesystem::path visible_download_name(std::string_view suggested);

// directory/name, or "name (1).ext", "name (2).ext"… whichever is free.
std::filesystem::path free_destination(const std::filesystem::path& directory, const std::filesystem::path& name);

// The path as the user reads it: "~/Downloads/x" for a file in the home,
// the full path otherwise.
std::string shown_path(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace tallyfern
