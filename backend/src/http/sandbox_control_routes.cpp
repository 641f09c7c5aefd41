#include "http/sandbox_control_routes.h"

#include <cmath>

#include "http/json_answer.h"
#include "http/request_members.h"

namespace tallyfern::backend {

namespace {

constexpr double kMostCents = 1e9;
constexpr std::int64_t kMostSeconds = 366LL * 24 * 3600;
constexpr std::int64_t kMostBankDelayMs = 60'000;

}  // namespace

void register_sandbox_control_routes(httplib::Server& server, Settings& settings, Database& db, const Ledger& ledger,
                                     AuthService& auth) {
  if (!settings.sandbox_control) return;

  server.Post("/sandbox/balance", [&](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto email = text_member(*body, "email", response);
    if (!email) return;
    const auto cents = number_member(*body, "balance_cents", 0, kMostCents, response);
    if (!cents) return;
    const auto user_id = auth.user_id_of(*email);
    if (!user_id) return answer_error(response, 404, "No account for that email", "unknown_account");
    const auto amount = static_cast<Millicents>(std::llround(*cents * kMillicentsPerCent));
    db.with([&](Connection& c) { ledger.set_balance(c, *user_id, amount); });
    answer_json(response, 200, {{"balance_dollars", Ledger::dollars(amount)}});
  });

  server.Post("/sandbox/top_ups", [&](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto open = flag_member(*body, "open", response);
    if (!open) return;
    settings.top_ups_open = *open;
    answer_json(response, 200, {{"open", *open}});
  });

  server.Post("/sandbox/token_lifetime", [&](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto access = integer_member(*body, "access_seconds", 1, kMostSeconds, response);
    if (!access) return;
    std::optional<std::int64_t> refresh;
    if (body->contains("refresh_seconds")) {
      refresh = integer_member(*body, "refresh_seconds", 1, kMostSeconds, response);
      if (!refresh) return;
    }
    settings.access_token_seconds = *access;
    if (refresh) settings.refresh_token_seconds = *refresh;
    answer_json(response, 200,
                {{"access_seconds", settings.access_token_seconds.load()},
                 {"refresh_seconds", settings.refresh_token_seconds.load()}});
  });

  // Holds every sandbox bank answer back this long (0: answer at once).
  server.Post("/sandbox/bank_delay", [&](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto milliseconds = integer_member(*body, "milliseconds", 0, kMostBankDelayMs, response);
    if (!milliseconds) return;
    settings.bank_answer_delay_ms = *milliseconds;
    answer_json(response, 200, {{"milliseconds", *milliseconds}});
  });

  server.Post("/sandbox/revoke_sessions", [&](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto email = text_member(*body, "email", response);
    if (!email) return;
    if (!auth.revoke_sessions(*email)) {
      return answer_error(response, 404, "No account for that email", "unknown_account");
    }
    answer_json(response, 200, nlohmann::json::object());
  });
}

}  // namespace tallyfern::backend
