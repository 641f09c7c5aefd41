/*
 * Connects two page commands to the keyring service, whose callbacks hold the reply until the
 * result arrives; the handlers keep a reference to keyring, so it must outlive them.
 */
#include "services/keyring_commands.h"

namespace tallyfern {

void register_keyring_commands(bridge::CommandRouter& router, KeyringService& keyring) {
  router.add("keyring:read", [&keyring](const bridge::Call&, bridge::ReplyPtr reply) {
    keyring.read([reply](Result<std::optional<std::string>> result) {
      if (!result) return reply->fail(result.error());
      // No item is a success answered with null, not a failure.
      result.value() ? reply->ok(*result.value()) : reply->ok(nullptr);
    });
  });
  router.add("keyring:replace", [&keyring](const bridge::Call& call, bridge::ReplyPtr reply) {
    keyring.replace(bridge::string_arg(call, "secret"), [reply](Result<std::monostate> result) {
      result ? reply->ok(nullptr) : reply->fail(result.error());
    });
  });
}

}  // namespace tallyfern
