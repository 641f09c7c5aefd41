/*
 * Registers one command that calls the supplied function anew for each request, so no answer is
 * cached from registration.
 */
#include "services/local_server_commands.h"

#include <utility>

namespace tallyfern {

void register_local_server_commands(bridge::CommandRouter& router, std::function<bool()> holds_port) {
  router.add("local_server:holds_port", [holds_port = std::move(holds_port)](
                                            const bridge::Call&, bridge::ReplyPtr reply) { reply->ok(holds_port()); });
}

}  // namespace tallyfern
