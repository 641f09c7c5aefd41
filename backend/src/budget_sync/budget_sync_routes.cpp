#include "budget_sync/budget_sync_routes.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "budget_sync/budget_sync_ids.h"
#include "http/bearer.h"
#include "http/json_answer.h"
#include "http/request_members.h"
#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

constexpr std::size_t kMostEnvelopeBytes = 4096;
constexpr std::size_t kMostNameCharacters = 100;
constexpr std::size_t kMostUploadIdBytes = 64;
constexpr std::size_t kMostEntries = 64;
constexpr std::size_t kMostBlobBytes = 512 << 10;
constexpr std::int64_t kMostParts = 4096;
constexpr std::int64_t kDefaultPullLimit = 200;
constexpr std::int64_t kMostPullLimit = 1000;
constexpr std::int64_t kMostWaitSeconds = 25;
// A held pull looks at the head this often, for appends made by another
// server on the same database.
constexpr auto kRecheck = std::chrono::seconds(1);

constexpr std::int64_t kMostSeq = std::numeric_limits<std::int64_t>::max();

void answer(httplib::Response& response, const SyncAnswer& answer) {
  answer_json(response, answer.status, answer.body);
}

void answer_invalid(httplib::Response& response, const std::string& message) {
  answer_error(response, 400, message, "invalid_request");
}

// The id in the path, or nullopt after answering 404 as for an unknown one.
std::optional<std::string> path_id(const httplib::Request& request, std::size_t index, httplib::Response& response) {
  const std::string id = request.matches.size() > index ? request.matches[index].str() : std::string();
  if (is_budget_sync_id(id)) return id;
  if (index == 1) {
    answer_error(response, 404, "That synced budget was not found.", "not_found");
  } else {
    answer_error(response, 404, "That computer is not part of this synced budget.", "unknown_device");
  }
  return std::nullopt;
}

std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// A text member of 1 to `most` bytes (or characters).
std::optional<std::string> bounded_text(const nlohmann::json& body, const char* name, std::size_t most,
                                        bool count_characters, httplib::Response& response) {
  auto text = text_member(body, name, response);
  if (!text) return std::nullopt;
  const auto length = count_characters ? characters(*text) : text->size();
  if (length == 0 || length > most) {
    answer_invalid(response, std::string(name) + " must be text of 1 to " + std::to_string(most) +
                                 (count_characters ? " characters" : " bytes"));
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> device_member(const nlohmann::json& body, httplib::Response& response) {
  auto device = text_member(body, "device", response);
  if (!device) return std::nullopt;
  if (!is_budget_sync_id(*device)) {
    answer_invalid(response, "device must be a device id");
    return std::nullopt;
  }
  return device;
}

// Base64 text that decodes to 1 to 512 KiB.
std::optional<std::string> blob_text(const nlohmann::json& value, const char* name, httplib::Response& response) {
  std::optional<std::string> bytes;
  if (value.is_string()) bytes = base64_decode(value.get_ref<const std::string&>());
  if (!bytes || bytes->empty() || bytes->size() > kMostBlobBytes) {
    answer_invalid(response, std::string(name) + " must be base64 of 1 byte to 512 KiB");
    return std::nullopt;
  }
  return bytes;
}

// A whole-number query parameter from least to most; `fallback` when absent.
std::optional<std::int64_t> query_integer(const httplib::Request& request, const char* name, std::int64_t least,
                                          std::int64_t most, std::optional<std::int64_t> fallback,
                                          httplib::Response& response) {
  if (!request.has_param(name) && fallback) return fallback;
  const auto text = request.get_param_value(name);
  std::int64_t value = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || rest != text.data() + text.size() || value < least || value > most) {
    answer_invalid(response, std::string(name) + " must be a whole number from " + std::to_string(least) + " to " +
                                 std::to_string(most));
    return std::nullopt;
  }
  return value;
}

// Counts a write against the account's rate; false after answering 429.
bool within_rate(SyncRate& rate, const Caller& caller, httplib::Response& response) {
  const auto retry_after = rate.take(caller.user_id);
  if (retry_after == 0) return true;
  answer_json(response, 429,
              {{"error", "This account is sending budget changes too fast; syncing goes on in a moment."},
               {"code", "budget_sync_rate"},
               {"retryAfter", retry_after}});
  response.set_header("Retry-After", std::to_string(retry_after));
  return false;
}

struct PullQuery {
  std::string budget_id;
  std::string device_id;
  std::int64_t after = 0;
  std::int64_t limit = kDefaultPullLimit;
  std::int64_t wait = 0;
};

// A pull that, with nothing after `after`, is held until an append to the
// budget, the wait's end or the server's stop. Holds no database
// connection while it waits.
SyncAnswer held_pull(const BudgetSyncStore& store, ChangeWaiters& waiters, const Caller& caller,
                     const PullQuery& query) {
  auto first = store.pull(caller.user_id, query.budget_id, query.device_id, query.after, query.limit);
  if (query.wait == 0 || first.status != 200 || !first.body["entries"].empty()) return first;
  auto place = waiters.take(caller.user_id, query.budget_id, query.device_id);
  if (!place) return first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(query.wait);
  for (;;) {
    // Looked at after the place was taken, so an append that committed
    // before is seen here and one after it wakes the wait.
    if (store.head(query.budget_id) > query.after) {
      return store.pull(caller.user_id, query.budget_id, query.device_id, query.after, query.limit);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || waiters.stopping() || waiters.superseded(*place)) return first;
    const auto slice = std::min<std::chrono::steady_clock::duration>(kRecheck, deadline - now);
    waiters.wait(*place, std::chrono::ceil<std::chrono::milliseconds>(slice));
  }
}

}  // namespace

void register_budget_sync_routes(httplib::Server& server, const BudgetSyncStore& store, ChangeWaiters& waiters,
                                 SyncRate& rate, const AccessTokens& tokens) {
  constexpr const char* kBudgets = "/api/budget-sync/budgets";
  constexpr const char* kBudget = R"(/api/budget-sync/budgets/([^/]+))";
  constexpr const char* kDevices = R"(/api/budget-sync/budgets/([^/]+)/devices)";
  constexpr const char* kDevice = R"(/api/budget-sync/budgets/([^/]+)/devices/([^/]+))";
  constexpr const char* kChanges = R"(/api/budget-sync/budgets/([^/]+)/changes)";
  constexpr const char* kSnapshot = R"(/api/budget-sync/budgets/([^/]+)/snapshot)";

  server.Post(kBudgets, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto envelope = bounded_text(*body, "keyEnvelope", kMostEnvelopeBytes, false, response);
    if (!envelope) return;
    const auto name = bounded_text(*body, "deviceName", kMostNameCharacters, true, response);
    if (!name) return;
    answer(response, store.create_budget(caller->user_id, *envelope, *name));
  });

  server.Get(kBudgets, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    answer(response, store.list_budgets(caller->user_id));
  });

  server.Get(kBudget, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    answer(response, store.budget(caller->user_id, *budget_id));
  });

  server.Post(kDevices, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto name = bounded_text(*body, "deviceName", kMostNameCharacters, true, response);
    if (!name) return;
    answer(response, store.add_device(caller->user_id, *budget_id, *name));
  });

  server.Get(kDevices, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    answer(response, store.devices(caller->user_id, *budget_id));
  });

  server.Delete(kDevice, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    const auto device_id = path_id(request, 2, response);
    if (!device_id) return;
    answer(response, store.remove_device(caller->user_id, *budget_id, *device_id));
  });

  server.Post(kChanges, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    if (!within_rate(rate, *caller, response)) return;
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto device = device_member(*body, response);
    if (!device) return;
    const auto after = integer_member(*body, "after", 0, kMostSeq, response);
    if (!after) return;
    const auto list = body->find("entries");
    if (list == body->end() || !list->is_array() || list->empty() || list->size() > kMostEntries) {
      return answer_invalid(response, "entries must be a list of 1 to 64 entries");
    }
    std::vector<std::string> entries;
    entries.reserve(list->size());
    for (const auto& entry : *list) {
      auto bytes = blob_text(entry, "each entry", response);
      if (!bytes) return;
      entries.push_back(std::move(*bytes));
    }
    const auto appended = store.append(caller->user_id, *budget_id, *device, *after, entries);
    if (appended.status == 200) waiters.appended(*budget_id);
    answer(response, appended);
  });

  server.Get(kChanges, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    PullQuery query;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    query.budget_id = *budget_id;
    query.device_id = request.get_param_value("device");
    if (!is_budget_sync_id(query.device_id)) return answer_invalid(response, "device must be a device id");
    const auto after = query_integer(request, "after", 0, kMostSeq, std::nullopt, response);
    if (!after) return;
    const auto limit = query_integer(request, "limit", 1, kMostPullLimit, kDefaultPullLimit, response);
    if (!limit) return;
    const auto wait = query_integer(request, "wait", 0, kMostWaitSeconds, 0, response);
    if (!wait) return;
    query.after = *after;
    query.limit = *limit;
    query.wait = *wait;
    answer(response, held_pull(store, waiters, *caller, query));
  });

  server.Post(kSnapshot, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    if (!within_rate(rate, *caller, response)) return;
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto device = device_member(*body, response);
    if (!device) return;
    const auto seq = integer_member(*body, "seq", 0, kMostSeq, response);
    if (!seq) return;
    const auto upload_id = bounded_text(*body, "uploadId", kMostUploadIdBytes, false, response);
    if (!upload_id) return;
    const auto parts = integer_member(*body, "parts", 1, kMostParts, response);
    if (!parts) return;
    const auto part = integer_member(*body, "part", 0, *parts - 1, response);
    if (!part) return;
    const auto data = body->find("data");
    auto bytes = blob_text(data == body->end() ? nlohmann::json() : *data, "data", response);
    if (!bytes) return;
    answer(response, store.put_snapshot_part(
                         caller->user_id, {*budget_id, *device, *seq, *upload_id, *part, *parts, std::move(*bytes)}));
  });

  server.Get(kSnapshot, [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto budget_id = path_id(request, 1, response);
    if (!budget_id) return;
    const auto part = query_integer(request, "part", 0, kMostParts - 1, 0, response);
    if (!part) return;
    answer(response, store.snapshot_part(caller->user_id, *budget_id, *part));
  });
}

}  // namespace tallyfern::backend
