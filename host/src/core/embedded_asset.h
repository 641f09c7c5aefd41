#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tallyfern {

// One file of the page directory as the build stored it: zstd-compressed bytes
// keyed by the file's path from the page root with a leading "/".
struct EmbeddedAsset {
  std::string_view key;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

// SHA-256 of a script file in the form 'sha256-<base64>'.
struct ScriptHash {
  std::string_view key;
  std::string_view hash;
};

// Provided by the generated asset table; both spans are sorted by key.
std::span<const EmbeddedAsset> embedded_assets();
std::span<const ScriptHash> embedded_script_hashes();

}  // namespace tallyfern
