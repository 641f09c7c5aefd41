#pragma once

#include <libsecret/secret.h>

#include <memory>

namespace tallyfern {

// A secret libsecret hands out; secret_password_free wipes the memory before
// freeing it.
struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretText = std::unique_ptr<gchar, SecretFree>;

}  // namespace tallyfern
