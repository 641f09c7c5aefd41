#include "services/keyring_service.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "app_config.h"
#include "core/gobject_ptr.h"
#include "services/secret_text.h"

namespace tallyfern {
namespace {

// Matching by attribute only (not by schema name) also finds an item that
// another tool stored with the same attribute.
const SecretSchema kSchema = {
    config::kIdentifier,
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

constexpr char kLabel[] = "Tallyfern session";

Result<std::optional<std::string>> lookup() {
  GError* raw_error = nullptr;
  SecretText secret(
      secret_password_lookup_sync(&kSchema, nullptr, &raw_error, "application", config::kIdentifier, nullptr));
  GErrorPtr error(raw_error);
  if (error) return Error{error->message};
  if (!secret) return std::optional<std::string>();
  return std::optional<std::string>(secret.get());
}

Status store(const std::string& text) {
  GError* raw_error = nullptr;
  // Storing under attributes that match an existing item replaces its secret.
  secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(), nullptr, &raw_error,
                             "application", config::kIdentifier, nullptr);
  GErrorPtr error(raw_error);
  if (error) return Error{error->message};
  return {};
}

}  // namespace

KeyringService::KeyringService(Dispatcher dispatch) : dispatch_(std::move(dispatch)), worker_(1) {}

KeyringService::~KeyringService() = default;

void KeyringService::read(Done<std::optional<std::string>> done) {
  // The completion is moved, never copied, onto the main loop: it holds the
  // page's reply, which must be released there and not on this worker.
  worker_.post([this, done = std::move(done)]() mutable {
    auto result = lookup();
    dispatch_([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

void KeyringService::replace(std::string text, Done<std::monostate> done) {
  worker_.post([this, text = std::move(text), done = std::move(done)]() mutable {
    auto result = store(text);
    dispatch_([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

}  // namespace tallyfern
