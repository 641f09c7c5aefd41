#pragma once

#include <filesystem>
#include <string>

namespace tallyfern::backend {

inline constexpr std::size_t kSigningKeyBytes = 32;

// The key that signs access tokens: read from file, or made from the system's
// random source and written there (mode 0600) on the first start. Throws
// std::runtime_error when the file cannot be read or written or is not a key.
std::string load_or_create_signing_key(const std::filesystem::path& file);

}  // namespace tallyfern::backend
