/*
 * Numbers are positions in an append-only list plus one: the first file gets 1, and a number stays
 * valid as the list grows.
 */
#include "core/saved_downloads.h"

#include <utility>

namespace tallyfern {

int SavedDownloads::add(std::filesystem::path path) {
  paths_.push_back(std::move(path));
  return static_cast<int>(paths_.size());
}

std::optional<std::filesystem::path> SavedDownloads::find(int number) const {
  if (number < 1 || static_cast<std::size_t>(number) > paths_.size()) return std::nullopt;
  return paths_[static_cast<std::size_t>(number) - 1];
}

}  // namespace tallyfern
