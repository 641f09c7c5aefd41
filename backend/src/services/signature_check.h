#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tallyfern::backend {

// True when `signature` is {"algorithm": "ed25519", "public_key": standard
// base64 of 32 bytes, "value": standard base64 of 64 bytes} and the value is
// the key's Ed25519 signature of capability + ":" + payload_text.
bool signature_verifies(const nlohmann::json& signature, std::string_view capability, std::string_view payload_text);

}  // namespace tallyfern::backend
