#include "core/download_destination.h"

#include <string>

namespace tallyfern {

std::filesystem::path downloads_directory(const char* desktop_downloads, const std::filesystem::path& home) {
  if (desktop_downloads && *desktop_downloads) return desktop_downloads;
  return home / "Downloads";
}

std::filesystem::path visible_download_name(std::string_view suggested) {
  std::string name = std::filesystem::path(suggested).filename().string();
  name.erase(0, name.find_first_not_of('.'));
  return name.empty() ? std::filesystem::path("download") : std::filesystem::path(name);
}

std::filesystem::path free_destination(const std::filesystem::path& directory, const std::filesystem::path& name) {
  std::filesystem::path candidate = directory / name;
  std::error_code ignored;
  for (int n = 1; std::filesystem::exists(candidate, ignored); ++n)
    candidate = directory / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  return candidate;
}

}  // namespace tallyfern
