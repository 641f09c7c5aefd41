#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tallyfern {

// The files the app itself saved into the Downloads directory during this run,
// each under a number the pages may hold. A page names one of these numbers,
// never a path, so it can only ever point the file manager at a file the app
// wrote.
class SavedDownloads {
 public:
  // Records a finished download; answers its number.
  int add(std::filesystem::path path);
  // The file saved under number, or nothing for a number never given out.
  std::optional<std::filesystem::path> find(int number) const;

 private:
  std::vector<std::filesystem::path> paths_;
};

}  // namespace tallyfern
