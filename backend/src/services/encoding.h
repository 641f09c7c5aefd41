#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallyfern::backend {

// Byte strings travel as std::string. Decoders answer nullopt for text that
// is not exactly the encoding they expect.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);                // standard, padded
std::optional<std::string> base64_decode(std::string_view text);  // standard, padded

std::string sha256_hex(std::string_view bytes);

// A secret from the system's random source, base64url without padding.
std::string random_token(std::size_t bytes);

}  // namespace tallyfern::backend
