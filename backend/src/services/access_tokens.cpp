/*
 * Issues and checks signed JSON Web Tokens that name a user and expire. Both directions use the
 * same HMAC-SHA-256 signature over the encoded header and claims, so a token is checked without a
 * database lookup. Checking goes from shape to algorithm, signature, claims and finally expiry,
 * and the first failure decides the answer.
 */
#include "services/access_tokens.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "services/clock.h"
#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

// Leaves the user id empty. Expiry does not go through here, as it has a code of its own by which
// a caller can tell it apart.
TokenCheck refuse(std::string message) { return {std::nullopt, "invalid_token", std::move(message)}; }

// Bad base64url, bad JSON and JSON that is not an object all give nullopt, so callers can look up
// members without checking the type again.
std::optional<nlohmann::json> decode_segment(std::string_view segment) {
  const auto text = base64url_decode(segment);
  if (!text) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

// Returns the 32 raw bytes of the code, not text. The init, update and final calls accept a key of
// any length, while the one-call form expects a fixed size.
std::string AccessTokens::sign(std::string_view signing_input) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signing_input.data()),
                                signing_input.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

std::string AccessTokens::issue(std::int64_t user_id) const {
  const auto now = unix_seconds();
  const nlohmann::json header{{"alg", "HS256"}, {"typ", "JWT"}};
  const nlohmann::json claims{{"sub", std::to_string(user_id)},
                              {"actor_id", user_id},
                              {"iat", now},
                              {"exp", now + settings_.access_token_seconds.load()}};
  // The signature covers the encoded text, so verify can check the characters it received without
  // rebuilding the JSON.
  const auto signing_input = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(sign(signing_input));
}

TokenCheck AccessTokens::verify(std::string_view token) const {
  const auto first_dot = token.find('.');
  // Passes a missing first dot on as npos, so one test below covers no dot and one dot; a third
  // dot is refused too.
  const auto second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos) {
    return refuse("Malformed access token");
  }
  const auto header = decode_segment(token.substr(0, first_dot));
  // The algorithm is fixed here, never taken from the token: "none" or a
  // public-key algorithm would let a forger choose how it is checked.
  if (!header || !header->contains("alg") || (*header)["alg"] != "HS256") {
    return refuse("Unsupported access token");
  }
  const auto signature = base64url_decode(token.substr(second_dot + 1));
  const auto expected = sign(token.substr(0, second_dot));
  // The size is compared first because crypto_verify_32 reads 32 bytes from both sides, whatever
  // their length. It takes the same time wherever they differ.
  if (!signature || signature->size() != expected.size() ||
      crypto_verify_32(reinterpret_cast<const unsigned char*>(signature->data()),
                       reinterpret_cast<const unsigned char*>(expected.data())) != 0) {
    return refuse("Invalid access token");
  }
  // The claims are decoded only once the signature has matched.
  const auto claims = decode_segment(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!claims) return refuse("Malformed access token");
  const auto exp = claims->find("exp");
  const auto actor = claims->find("actor_id");
  // The type is checked before get, which would throw on a text value and could cut a fraction
  // short.
  if (exp == claims->end() || !exp->is_number_integer() || actor == claims->end() || !actor->is_number_integer()) {
    return refuse("Malformed access token");
  }
  // A token ends at the very second of exp: with exp 1000 it is accepted at 999 and expired at
  // 1000.
  if (exp->get<std::int64_t>() <= unix_seconds()) return {std::nullopt, "token_expired", "Access token expired"};
  return {actor->get<std::int64_t>(), {}, {}};
}

}  // namespace tallyfern::backend
