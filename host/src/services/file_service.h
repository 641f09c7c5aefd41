#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/result.h"

namespace tallyfern {

// File operations limited to a scope: a path is allowed only when, with "..",
// "." and every symlink resolved, it is one of the scope directories or lies
// below one. Paths must be absolute. Resolution follows the path as the
// kernel would; for a part that does not exist yet it continues by name. Each
// operation then works on the resolved path, so a symlink or "..", even one
// created between calls, is never followed out of the scope by the operation
// itself.
//
// remove and rename act on a symlink itself, not on its target; the path must
// still lead into the scope. Neither ever acts on a scope directory itself.
//
// A refused path fails with "forbidden path: <path as given>" and nothing is
// read or written. Other failures carry the system's message.
struct FileInfo {
  bool is_file;
  bool is_directory;
  std::uintmax_t size;       // bytes; 0 for anything but a regular file
  std::int64_t modified_ms;  // last modification, milliseconds since 1970
};

class FileService {
 public:
  explicit FileService(std::vector<std::filesystem::path> scope);

  // The resolved path, or the forbidden-path error.
  Result<std::filesystem::path> resolve(const std::filesystem::path& path) const;

  Result<bool> exists(const std::filesystem::path& path) const;
  // Creates the directory and any missing parents; an existing one is fine.
  Status mkdir(const std::filesystem::path& path) const;
  Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) const;
  // What the path names, following symlinks (within the scope).
  Result<FileInfo> stat(const std::filesystem::path& path) const;
  // Replaces the file atomically: the bytes go to a temporary file beside it,
  // which is then renamed over it.
  Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const;
  // Copies the regular file from onto to, replacing a file at to atomically,
  // as write_file does.
  Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Moves from onto to, replacing a file at to.
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Removes a file or an empty directory; with recursive, a directory and
  // everything below it.
  Status remove(const std::filesystem::path& path, bool recursive = false) const;

 private:
  bool in_scope(const std::filesystem::path& resolved) const;
  bool is_root(const std::filesystem::path& resolved) const;
  Result<std::filesystem::path> resolve_entry(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> scope_;
};

}  // namespace tallyfern
