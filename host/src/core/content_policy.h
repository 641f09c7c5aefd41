#pragma once

#include <string>
#include <string_view>

namespace tallyfern {

// Where the pages may load scripts and frames from and connect to, besides
// the app itself.
struct PolicyOrigins {
  std::string backend;         // origin of the backend base URL
  std::string bank_script;     // origin of the bank-linking script
  std::string payment_script;  // origin of the payment script
};

// The origins of the configured backend and of the two scripts; an empty
// script origin means the backend's own.
PolicyOrigins policy_origins(std::string_view backend_origin, std::string_view bank_script,
                             std::string_view payment_script);

// The Content-Security-Policy of an app page: scripts from the app itself,
// its own inline scripts by their SHA-256 hashes, the backend and the two
// script origins; frames from those origins only; connections to the app,
// the backend and those origins; no plugins and no base URL. Nothing else on
// this computer is named: a script any local program serves would get the
// native bridge. The loopback asset server is not named either: the pages
// only send the system browser there, never load from it.
std::string content_security_policy(std::string_view html, const PolicyOrigins& origins);

}  // namespace tallyfern
