/*
 * Picks a directory and a free name for a download and shortens the path for display; only
 * free_destination looks at the disk.
 */
#include "core/download_destination.h"

namespace tallyfern {

std::filesystem::path downloads_directory(const char* desktop_downloads, const std::filesystem::path& home) {
  if (desktop_downloads && *desktop_downloads) return desktop_downloads;
  return home / "Downloads";
}

std::filesystem::path visible_download_name(std::string_view suggested) {
  std::string name = std::filesystem::path(suggested).filename().string();
  // A name of dots alone is erased whole, so ".." ends as "download", while "a/.b.txt" ends as
  // "b.txt".
  name.erase(0, name.find_first_not_of('.'));
  return name.empty() ? std::filesystem::path("download") : std::filesystem::path(name);
}

std::filesystem::path free_destination(const std::filesystem::path& directory, const std::filesystem::path& name) {
  std::filesystem::path candidate = directory / name;
  std::error_code ignored;
  // With "a.txt" taken, "a (1).txt" is tried next; an error makes exists answer false, which ends
  // the search.
  for (int n = 1; std::filesystem::exists(candidate, ignored); ++n)
    candidate = directory / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  return candidate;
}

std::string shown_path(const std::filesystem::path& path, const std::filesystem::path& home) {
  std::filesystem::path base = home.lexically_normal();
  if (!base.has_filename()) base = base.parent_path();
  std::filesystem::path relative = path.lexically_normal().lexically_relative(base);
  // A path outside the home begins with "..", and the home itself gives "."; both are shown in
  // full.
  bool inside = !home.empty() && !relative.empty() && *relative.begin() != ".." && relative != ".";
  return inside ? "~/" + relative.string() : path.string();
}

}  // namespace tallyfern
