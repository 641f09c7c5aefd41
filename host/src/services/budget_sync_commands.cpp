#include "services/budget_sync_commands.h"

#include <cmath>
#include <limits>

#include "services/budget_sync/row_ids.h"

namespace tallyfern {

namespace {

using bridge::Call;
using bridge::ReplyPtr;
using budget_sync::BudgetSyncService;

BudgetSyncService::Done answer(ReplyPtr reply) {
  return [reply](Result<nlohmann::json> result) {
    if (result)
      reply->ok(result.value());
    else
      reply->fail(result.error());
  };
}

std::int64_t number_arg(const Call& call, const char* name, std::int64_t min, std::int64_t max) {
  const auto& value = bridge::arg(call, name);
  if (!value.is_number_integer() || value.get<std::int64_t>() < min || value.get<std::int64_t>() > max) {
    throw bridge::BadArgument(std::string("argument '") + name + "' must be a whole number from " +
                              std::to_string(min) + " to " + std::to_string(max));
  }
  return value.get<std::int64_t>();
}

constexpr std::int64_t kMaxSeq = std::int64_t{1} << 53;

// Ids the backend makes: letters, digits, '-' and '_', at most 64.
std::string id_arg(const Call& call, const char* name) {
  std::string id = bridge::string_arg(call, name);
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  if (!ok) throw bridge::BadArgument(std::string("argument '") + name + "' must be an id of the backend");
  return id;
}

std::string secret_arg(const Call& call, const char* name) {
  std::string text = bridge::string_arg(call, name);
  if (text.empty() || text.size() > 1024) {
    throw bridge::BadArgument(std::string("argument '") + name + "' must be text of 1 to 1024 bytes");
  }
  return text;
}

BudgetSyncService::Membership membership_of(const Call& call) {
  return {id_arg(call, "budgetId"), id_arg(call, "deviceId"),
          number_arg(call, "deviceNumber", 0, budget_sync::kMaxDeviceNumber)};
}

std::vector<std::string> texts_arg(const Call& call, const char* name) {
  const auto& list = bridge::arg(call, name);
  if (!list.is_array()) throw bridge::BadArgument(std::string("argument '") + name + "' must be a list of texts");
  std::vector<std::string> texts;
  for (const auto& item : list) {
    if (!item.is_string()) throw bridge::BadArgument(std::string("argument '") + name + "' must be a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::vector<BudgetSyncService::Entry> entries_arg(const Call& call) {
  const auto& list = bridge::arg(call, "entries");
  constexpr char kShape[] = "argument 'entries' must be a list of {seq, data}";
  if (!list.is_array()) throw bridge::BadArgument(kShape);
  std::vector<BudgetSyncService::Entry> entries;
  for (const auto& item : list) {
    if (!item.is_object() || !item.contains("seq") || !item["seq"].is_number_integer() || !item.contains("data") ||
        !item["data"].is_string() || item["seq"].get<std::int64_t>() < 1 || item["seq"].get<std::int64_t>() > kMaxSeq) {
      throw bridge::BadArgument(kShape);
    }
    entries.push_back({item["seq"].get<std::int64_t>(), item["data"].get<std::string>()});
  }
  return entries;
}

}  // namespace

void register_budget_sync_commands(bridge::CommandRouter& router, BudgetSyncService& sync) {
  router.add("budget_sync:start", [&sync](const Call& call, ReplyPtr reply) {
    sync.start(bridge::string_arg(call, "db"), answer(std::move(reply)));
  });
  router.add("budget_sync:status", [&sync](const Call& call, ReplyPtr reply) {
    sync.status(bridge::string_arg(call, "db"), answer(std::move(reply)));
  });
  router.add("budget_sync:create", [&sync](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    sync.create(std::move(db), secret_arg(call, "passphrase"), answer(std::move(reply)));
  });
  router.add("budget_sync:enable", [&sync](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    sync.enable(std::move(db), membership_of(call), answer(std::move(reply)));
  });
  router.add("budget_sync:snapshot", [&sync](const Call& call, ReplyPtr reply) {
    sync.snapshot(bridge::string_arg(call, "db"), answer(std::move(reply)));
  });
  router.add("budget_sync:unlock", [&sync](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    std::string budget = id_arg(call, "budgetId");
    std::string envelope = bridge::string_arg(call, "keyEnvelope");
    sync.unlock(std::move(db), std::move(budget), std::move(envelope), secret_arg(call, "secret"),
                answer(std::move(reply)));
  });
  router.add("budget_sync:join", [&sync](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    auto membership = membership_of(call);
    auto seq = number_arg(call, "snapshotSeq", 0, kMaxSeq);
    sync.join(std::move(db), std::move(membership), seq, texts_arg(call, "parts"), answer(std::move(reply)));
  });
  router.add("budget_sync:outgoing", [&sync](const Call& call, ReplyPtr reply) {
    sync.outgoing(bridge::string_arg(call, "db"), answer(std::move(reply)));
  });
  router.add("budget_sync:sent", [&sync](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    auto batch = number_arg(call, "batch", 1, kMaxSeq);
    auto part = number_arg(call, "part", 0, kMaxSeq);
    sync.sent(std::move(db), batch, part, number_arg(call, "head", 0, kMaxSeq), answer(std::move(reply)));
  });
  router.add("budget_sync:apply", [&sync](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    sync.apply(std::move(db), entries_arg(call), answer(std::move(reply)));
  });
  router.add("budget_sync:leave", [&sync](const Call& call, ReplyPtr reply) {
    sync.leave(bridge::string_arg(call, "db"), answer(std::move(reply)));
  });
}

}  // namespace tallyfern
