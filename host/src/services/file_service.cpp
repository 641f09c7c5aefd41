#include "services/file_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace tallyfern {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxSymlinks = 40;  // as the kernel's ELOOP limit

std::string system_message(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

Error failure(const char* what, const fs::path& path, const std::string& message) {
  return Error{std::string(what) + " " + path.string() + ": " + message};
}

// Resolves an absolute path component by component, the way the kernel
// walks it: a symlink is replaced by its resolved target, ".." steps to the
// parent of what has been resolved so far, and a missing component is taken
// by name. Nothing when a symlink cannot be read or the chain is too long.
std::optional<fs::path> resolve_physical(const fs::path& path, int& hops) {
  fs::path resolved = "/";
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    fs::path next = resolved / part;
    std::error_code error;
    if (fs::symlink_status(next, error).type() != fs::file_type::symlink) {
      resolved = std::move(next);
      continue;
    }
    if (++hops > kMaxSymlinks) return std::nullopt;
    fs::path target = fs::read_symlink(next, error);
    if (error) return std::nullopt;
    auto followed = resolve_physical(target.is_absolute() ? target : resolved / target, hops);
    if (!followed) return std::nullopt;
    resolved = std::move(*followed);
  }
  return resolved;
}

std::optional<fs::path> resolve_physical(const fs::path& path) {
  int hops = 0;
  return resolve_physical(path, hops);
}

bool is_within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// A temporary file that is removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path_template) : path_(std::move(path_template)) {
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !renamed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool created() const { return created_; }

  // Writes, flushes to disk and closes; 0 on success, else an errno value.
  int write_all(std::span<const std::uint8_t> bytes) {
    if (int error = write_some(bytes)) return error;
    return finish();
  }

  // Copies what is left to read of source, flushes to disk and closes; 0 on
  // success, else an errno value.
  int copy_from(std::FILE* source) {
    std::uint8_t chunk[1 << 16];
    for (;;) {
      std::size_t count = std::fread(chunk, 1, sizeof chunk, source);
      if (count > 0) {
        if (int error = write_some({chunk, count})) return error;
      }
      if (count < sizeof chunk) break;
    }
    if (std::ferror(source)) return EIO;
    return finish();
  }

  // 0 on success, else an errno value.
  int rename_to(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    renamed_ = true;
    return 0;
  }

 private:
  int write_some(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
  }

  int finish() {
    if (::fsync(fd_) != 0) return errno;
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool renamed_ = false;
};

// A temporary name beside target, hidden, for mkostemp.
std::string temp_beside(const fs::path& target) {
  // Appended piece by piece: GCC 12 misreads "." + name + "…" in optimised
  // builds as an overlapping copy (a false -Wrestrict).
  std::string temp_name = ".";
  temp_name.append(target.filename().string()).append(".XXXXXX");
  return (target.parent_path() / temp_name).string();
}

}  // namespace

FileService::FileService(std::vector<fs::path> scope) : scope_(std::move(scope)) {}

Result<fs::path> FileService::resolve(const fs::path& path) const {
  if (path.is_absolute()) {
    if (auto resolved = resolve_physical(path); resolved && in_scope(*resolved)) return *resolved;
  }
  return Error{"forbidden path: " + path.string()};
}

// Roots are resolved on every check: a scope directory may not exist yet, or
// may sit below a symlink such as a linked home directory.
bool FileService::in_scope(const fs::path& resolved) const {
  return std::any_of(scope_.begin(), scope_.end(), [&](const fs::path& root) {
    auto resolved_root = root.is_absolute() ? resolve_physical(root) : std::nullopt;
    return resolved_root && is_within(resolved, *resolved_root);
  });
}

// For remove and rename, which act on a symlink itself rather than on its
// target, the path must both lead into the scope and sit in it.
// The path is normalised first, so "dir/.." or "dir/." names the directory
// it leads to rather than an entry inside dir. A scope directory itself is
// never such an entry: removing or moving one would take the whole scope.
Result<fs::path> FileService::resolve_entry(const fs::path& path) const {
  if (!path.is_absolute()) return Error{"forbidden path: " + path.string()};
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  auto target = resolve(normal);
  if (!target) return Error{"forbidden path: " + path.string()};
  if (is_root(target.value())) return Error{"forbidden path: " + path.string()};
  auto parent = resolve(normal.parent_path());
  fs::path name = normal.filename();
  if (!parent || name.empty() || !in_scope(parent.value() / name) || is_root(parent.value() / name)) {
    return Error{"forbidden path: " + path.string()};
  }
  return parent.value() / name;
}

bool FileService::is_root(const fs::path& resolved) const {
  return std::any_of(scope_.begin(), scope_.end(), [&](const fs::path& root) {
    auto resolved_root = root.is_absolute() ? resolve_physical(root) : std::nullopt;
    return resolved_root && resolved_root->lexically_normal() == resolved.lexically_normal();
  });
}

Result<bool> FileService::exists(const fs::path& path) const {
  auto resolved = resolve(path);
  if (!resolved) return Error{resolved.error()};
  std::error_code error;
  bool found = fs::exists(resolved.value(), error);
  if (error && error != std::errc::no_such_file_or_directory) return failure("cannot check", path, error.message());
  return found;
}

Status FileService::mkdir(const fs::path& path) const {
  auto resolved = resolve(path);
  if (!resolved) return Error{resolved.error()};
  std::error_code error;
  fs::create_directories(resolved.value(), error);
  if (error) return failure("failed to create directory", path, error.message());
  return {};
}

Result<std::vector<std::uint8_t>> FileService::read_file(const fs::path& path) const {
  auto resolved = resolve(path);
  if (!resolved) return Error{resolved.error()};
  FilePtr file(std::fopen(resolved.value().c_str(), "rbe"));
  if (!file) return failure("failed to read", path, system_message(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + count);
    if (count < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return failure("failed to read", path, system_message(errno));
  return bytes;
}

Status FileService::write_file(const fs::path& path, std::span<const std::uint8_t> bytes) const {
  auto resolved = resolve(path);
  if (!resolved) return Error{resolved.error()};
  const fs::path& target = resolved.value();
  if (!target.has_filename()) return failure("failed to write", path, system_message(EISDIR));

  TempFile temp(temp_beside(target));
  if (!temp.created()) return failure("failed to write", path, system_message(errno));
  if (int error = temp.write_all(bytes)) return failure("failed to write", path, system_message(error));
  if (int error = temp.rename_to(target)) return failure("failed to write", path, system_message(error));
  return {};
}

Result<FileInfo> FileService::stat(const fs::path& path) const {
  auto resolved = resolve(path);
  if (!resolved) return Error{resolved.error()};
  std::error_code error;
  fs::file_status status = fs::status(resolved.value(), error);
  if (error) return failure("failed to stat", path, error.message());
  FileInfo info{fs::is_regular_file(status), fs::is_directory(status), 0, 0};
  if (info.is_file) info.size = fs::file_size(resolved.value(), error);
  if (error) return failure("failed to stat", path, error.message());
  auto modified = fs::last_write_time(resolved.value(), error);
  if (error) return failure("failed to stat", path, error.message());
  auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
  info.modified_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return info;
}

Status FileService::copy_file(const fs::path& from, const fs::path& to) const {
  auto source_path = resolve(from);
  if (!source_path) return Error{source_path.error()};
  auto resolved = resolve(to);
  if (!resolved) return Error{resolved.error()};
  const fs::path& target = resolved.value();
  if (!target.has_filename()) return failure("failed to copy to", to, system_message(EISDIR));

  std::error_code error;
  if (!fs::is_regular_file(source_path.value(), error)) {
    return failure("failed to copy", from, error ? error.message() : "not a regular file");
  }
  FilePtr source(std::fopen(source_path.value().c_str(), "rbe"));
  if (!source) return failure("failed to copy", from, system_message(errno));
  TempFile temp(temp_beside(target));
  if (!temp.created()) return failure("failed to copy to", to, system_message(errno));
  if (int code = temp.copy_from(source.get())) return failure("failed to copy to", to, system_message(code));
  if (int code = temp.rename_to(target)) return failure("failed to copy to", to, system_message(code));
  return {};
}

Status FileService::rename(const fs::path& from, const fs::path& to) const {
  auto source = resolve_entry(from);
  if (!source) return Error{source.error()};
  auto target = resolve_entry(to);
  if (!target) return Error{target.error()};
  std::error_code error;
  fs::rename(source.value(), target.value(), error);
  if (error) return failure("failed to rename", from, error.message());
  return {};
}

Status FileService::remove(const fs::path& path, bool recursive) const {
  auto resolved = resolve_entry(path);
  if (!resolved) return Error{resolved.error()};
  std::error_code error;
  if (fs::symlink_status(resolved.value(), error).type() == fs::file_type::not_found) {
    return failure("failed to remove", path, system_message(ENOENT));
  }
  if (recursive) {
    fs::remove_all(resolved.value(), error);
  } else {
    fs::remove(resolved.value(), error);
  }
  if (error) return failure("failed to remove", path, error.message());
  return {};
}

}  // namespace tallyfern
