#include "core/asset_source.h"

#include <zstd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tallyfern {

// The span does not own the table, which must outlive this source.
EmbeddedAssetSource::EmbeddedAssetSource(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

std::optional<std::string> EmbeddedAssetSource::read(std::string_view key) const {
  // Table keys carry the leading "/"; compare without it.
  auto key_of = [](const EmbeddedAsset& asset) { return asset.key.substr(1); };
  // The binary search needs the table sorted by key; an entry out of order could be missed.
  auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                             [&](const EmbeddedAsset& asset, std::string_view k) { return key_of(asset) < k; });
  if (it == assets_.end() || key_of(*it) != key) return std::nullopt;

  // The buffer gets its full size first, as zstd writes only within the capacity it is given; any
  // other decompressed length counts as a failure.
  std::string bytes(it->original_size, '\0');
  std::size_t written = ZSTD_decompress(bytes.data(), bytes.size(), it->compressed, it->compressed_size);
  if (ZSTD_isError(written) || written != it->original_size) return std::nullopt;
  return bytes;
}

DiskAssetSource::DiskAssetSource(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

std::optional<std::string> DiskAssetSource::read(std::string_view key) const {
  std::filesystem::path relative(key);
  // Joining an absolute path to a root would discard the root.
  if (key.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;

  for (const auto& root : roots_) {
    std::filesystem::path file = root / relative;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing, so the next root
    // is tried.
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return std::nullopt;
}

OverlayAssetSource::OverlayAssetSource(std::shared_ptr<const AssetSource> base, std::string key, std::string bytes)
    : base_(std::move(base)), key_(std::move(key)), bytes_(std::move(bytes)) {}

std::optional<std::string> OverlayAssetSource::read(std::string_view key) const {
  if (key == key_) return bytes_;
  return base_->read(key);
}

}  // namespace tallyfern
