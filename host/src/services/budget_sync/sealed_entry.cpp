#include "services/budget_sync/sealed_entry.h"

#include <zstd.h>

#include <algorithm>

namespace tallyfern::budget_sync {
namespace {

constexpr int kCompressionLevel = 3;

std::string associated_data(std::string_view budget_id) { return "tallyfern budget " + std::string(budget_id); }

}  // namespace

Bytes seal_entry(const BudgetKey& key, std::string_view budget_id, const nlohmann::json& header,
                 std::span<const unsigned char> payload) {
  const std::string head = header.dump();
  Bytes plain;
  plain.reserve(4 + head.size() + payload.size());
  const auto length = static_cast<std::uint32_t>(head.size());
  for (int shift = 24; shift >= 0; shift -= 8) plain.push_back(static_cast<unsigned char>((length >> shift) & 0xFF));
  plain.insert(plain.end(), head.begin(), head.end());
  plain.insert(plain.end(), payload.begin(), payload.end());
  return seal(key, associated_data(budget_id), plain);
}

Result<OpenedEntry> open_entry(const BudgetKey& key, std::string_view budget_id,
                               std::span<const unsigned char> sealed) {
  auto plain = open(key, associated_data(budget_id), sealed);
  if (!plain) return Error{"A change from the synced budget could not be read with this computer's key."};
  if (plain->size() < 4) return Error{"A change from the synced budget is damaged."};
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | (*plain)[static_cast<std::size_t>(i)];
  if (length > plain->size() - 4) return Error{"A change from the synced budget is damaged."};
  auto header = nlohmann::json::parse(plain->begin() + 4, plain->begin() + 4 + length, nullptr, false);
  if (!header.is_object()) return Error{"A change from the synced budget is damaged."};
  return OpenedEntry{std::move(header), Bytes(plain->begin() + 4 + length, plain->end())};
}

Bytes compress(std::span<const unsigned char> plain) {
  Bytes packed(ZSTD_compressBound(plain.size()));
  std::size_t size = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), kCompressionLevel);
  packed.resize(ZSTD_isError(size) ? 0 : size);
  return packed;
}

Result<Bytes> decompress(std::span<const unsigned char> packed, std::size_t limit) {
  unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > limit) {
    return Error{"A change from the synced budget is damaged or too large."};
  }
  Bytes plain(static_cast<std::size_t>(size));
  std::size_t made = ZSTD_decompress(plain.data(), plain.size(), packed.data(), packed.size());
  if (ZSTD_isError(made) || made != plain.size()) return Error{"A change from the synced budget is damaged."};
  return plain;
}

std::size_t part_count(std::size_t payload_bytes) {
  return std::max<std::size_t>(1, (payload_bytes + kPartBytes - 1) / kPartBytes);
}

std::span<const unsigned char> part_of(std::span<const unsigned char> payload, std::size_t part) {
  const std::size_t start = std::min(payload.size(), part * kPartBytes);
  return payload.subspan(start, std::min(kPartBytes, payload.size() - start));
}

}  // namespace tallyfern::budget_sync
