/*
 * Checks a detached Ed25519 signature carried in JSON against a capability name and a payload
 * text. A missing member, bad base64 or a wrong length gives false, just as a mismatch does.
 */
#include "services/signature_check.h"

#include <sodium.h>

#include <string>

#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

std::optional<std::string> decoded_member(const nlohmann::json& signature, const char* name, std::size_t bytes) {
  const auto member = signature.find(name);
  if (member == signature.end() || !member->is_string()) return std::nullopt;
  auto decoded = base64_decode(member->get_ref<const std::string&>());
  // libsodium reads a fixed number of bytes through the bare pointers it is given, so a shorter
  // value must not get past this point.
  if (!decoded || decoded->size() != bytes) return std::nullopt;
  return decoded;
}

}  // namespace

bool signature_verifies(const nlohmann::json& signature, std::string_view capability, std::string_view payload_text) {
  if (!signature.is_object()) return false;
  const auto algorithm = signature.find("algorithm");
  if (algorithm == signature.end() || *algorithm != "ed25519") return false;
  const auto public_key = decoded_member(signature, "public_key", crypto_sign_PUBLICKEYBYTES);
  const auto value = decoded_member(signature, "value", crypto_sign_BYTES);
  if (!public_key || !value) return false;
  // The payload goes in byte for byte, without being parsed: capability "x" with payload {"a":1}
  // gives the message x:{"a":1}.
  const auto message = std::string(capability) + ":" + std::string(payload_text);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(value->data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(public_key->data())) == 0;
}

}  // namespace tallyfern::backend
