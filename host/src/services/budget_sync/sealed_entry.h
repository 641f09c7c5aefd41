#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "services/budget_sync/sync_crypto.h"

namespace tallyfern::budget_sync {

// What the backend stores for a budget, one entry each: a header (JSON: what
// the payload is, whose, and which part of how many) and a payload, sealed
// together with the budget key, so the backend sees neither.
// Payloads are zstd-compressed and cut into parts of kPartBytes.
inline constexpr std::size_t kPartBytes = 256 * 1024;

Bytes seal_entry(const BudgetKey& key, std::string_view budget_id, const nlohmann::json& header,
                 std::span<const unsigned char> payload);

struct OpenedEntry {
  nlohmann::json header;
  Bytes payload;
};
// Fails with a sentence for the user when the key does not open the entry.
Result<OpenedEntry> open_entry(const BudgetKey& key, std::string_view budget_id, std::span<const unsigned char> sealed);

Bytes compress(std::span<const unsigned char> plain);
// At most limit bytes come out; a larger or broken frame fails.
Result<Bytes> decompress(std::span<const unsigned char> packed, std::size_t limit);

// The parts a payload is cut into (at least one, even when empty).
std::size_t part_count(std::size_t payload_bytes);
std::span<const unsigned char> part_of(std::span<const unsigned char> payload, std::size_t part);

}  // namespace tallyfern::budget_sync
