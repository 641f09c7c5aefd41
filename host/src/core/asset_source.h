#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embedded_asset.h"

namespace tallyfern {

// Where page files come from. Keys are paths from the page root without the
// leading "/" ("js/db.js"). Implementations are immutable after construction
// and safe to read from several threads.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file's bytes, or nothing when the key names no file.
  virtual std::optional<std::string> read(std::string_view key) const = 0;
};

// The table compiled into the executable; decompresses on every read.
class EmbeddedAssetSource final : public AssetSource {
 public:
  explicit EmbeddedAssetSource(std::span<const EmbeddedAsset> assets);
  std::optional<std::string> read(std::string_view key) const override;

 private:
  std::span<const EmbeddedAsset> assets_;
};

// Development builds: files read straight from disk, first root that has the
// key wins. Keys that would leave a root ("..", absolute) name no file.
class DiskAssetSource final : public AssetSource {
 public:
  explicit DiskAssetSource(std::vector<std::filesystem::path> roots);
  std::optional<std::string> read(std::string_view key) const override;

 private:
  std::vector<std::filesystem::path> roots_;
};

// Another source with one file answered from memory instead: the page
// settings the host writes at start, served by both the custom scheme and the
// loopback server.
class OverlayAssetSource final : public AssetSource {
 public:
  OverlayAssetSource(std::shared_ptr<const AssetSource> base, std::string key, std::string bytes);
  std::optional<std::string> read(std::string_view key) const override;

 private:
  std::shared_ptr<const AssetSource> base_;
  std::string key_;
  std::string bytes_;
};

}  // namespace tallyfern
