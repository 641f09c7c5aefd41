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

// The Content-Security-Policy of an app page: scripts from the app itself,
// its own inline scripts by their SHA-256 hashes, and the two script origins;
// frames from those origins only; connections to the app and the backend;
// no plugins and no base URL. Backends on the loopback interface are allowed
// at any port, since a test or a local backend may listen on any.
std::string content_security_policy(std::string_view html, const PolicyOrigins& origins);

// The origin ("scheme://host[:port]") of an absolute URL, or empty text.
std::string origin_of(std::string_view url);

}  // namespace tallyfern
