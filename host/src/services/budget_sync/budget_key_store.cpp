#include "services/budget_sync/budget_key_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "core/gobject_ptr.h"
#include "services/secret_text.h"

namespace tallyfern::budget_sync {
namespace {

// Its own schema and attribute: the session item is found by another
// attribute, and neither lookup may find the other's item.
const SecretSchema kSchema = {
    "com.tallyfern.app.BudgetSyncKey",
    SECRET_SCHEMA_NONE,
    {{"budget_sync_key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

constexpr char kLabel[] = "Tallyfern synced budget key";

}  // namespace

Result<std::optional<BudgetKey>> BudgetKeyStore::find(const std::string& budget_id) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = known_.find(budget_id); found != known_.end()) return std::optional(found->second);
  }
  GError* raw_error = nullptr;
  SecretText secret(
      secret_password_lookup_sync(&kSchema, nullptr, &raw_error, "budget_sync_key", budget_id.c_str(), nullptr));
  GErrorPtr error(raw_error);
  if (error) return Error{std::string("The keyring could not be read: ") + error->message};
  if (!secret) return std::optional<BudgetKey>();
  auto bytes = from_base64(secret.get());
  auto key = bytes ? BudgetKey::from(*bytes) : std::nullopt;
  if (bytes) wipe(*bytes);
  if (!key) return std::optional<BudgetKey>();
  std::lock_guard lock(mutex_);
  known_.insert_or_assign(budget_id, *key);
  return key;
}

Status BudgetKeyStore::keep(const std::string& budget_id, const BudgetKey& key) {
  std::string text = to_base64(std::span(key.data(), BudgetKey::kSize));
  GError* raw_error = nullptr;
  secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(), nullptr, &raw_error,
                             "budget_sync_key", budget_id.c_str(), nullptr);
  wipe(text);
  GErrorPtr error(raw_error);
  if (error) return Error{std::string("The keyring could not keep the sync key: ") + error->message};
  std::lock_guard lock(mutex_);
  known_.insert_or_assign(budget_id, key);
  return {};
}

Status BudgetKeyStore::forget(const std::string& budget_id) {
  {
    std::lock_guard lock(mutex_);
    known_.erase(budget_id);
  }
  GError* raw_error = nullptr;
  secret_password_clear_sync(&kSchema, nullptr, &raw_error, "budget_sync_key", budget_id.c_str(), nullptr);
  GErrorPtr error(raw_error);
  if (error) return Error{std::string("The keyring could not drop the sync key: ") + error->message};
  return {};
}

}  // namespace tallyfern::budget_sync
