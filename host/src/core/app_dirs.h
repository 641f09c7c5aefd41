#pragma once

#include <filesystem>

namespace tallyfern {

// The application's per-user directories: the XDG base directories joined with
// the application identifier. Local data is the data directory; logs live in
// its "logs" subdirectory.
struct AppDirs {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path local_data;
  std::filesystem::path cache;
  std::filesystem::path log;

  static AppDirs for_identifier(const char* identifier);
};

}  // namespace tallyfern
