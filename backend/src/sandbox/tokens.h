#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyfern::backend::sandbox {

// A fresh random token: the prefix followed by `bytes` random bytes in
// base64url without padding (URL- and header-safe).
std::string random_token(std::string_view prefix, std::size_t bytes = 24);

// The form in which tokens are stored (hex BLAKE2b-256), so that a copy of
// the database holds no token that could be used.
std::string token_hash(std::string_view token);

// True when text could be one of our tokens: only base64url characters and
// the prefix separators, and not too long. Checked before any lookup.
bool token_shaped(std::string_view text);

}  // namespace tallyfern::backend::sandbox
