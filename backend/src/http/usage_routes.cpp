/*
 * Serves a signed-in user's own usage, as a filtered, paged log and as a summary. Both handlers
 * authenticate first and pass the caller's user id to the query, so a request cannot name another
 * user. The log handler checks the date and page texts before it goes to the database; the other
 * filters are passed on as given.
 */
#include "http/usage_routes.h"

#include <charconv>
#include <chrono>

#include "http/bearer.h"
#include "http/json_answer.h"

namespace tallyfern::backend {

namespace {

// A filter given with a non-empty value; empty means "any".
std::optional<std::string> filter_param(const httplib::Request& request, const char* name) {
  if (!request.has_param(name)) return std::nullopt;
  auto value = request.get_param_value(name);
  return value.empty() ? std::nullopt : std::optional(std::move(value));
}

bool is_calendar_date(const std::string& text) {
  // The length is tested first, which makes the two index reads valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    const char* begin = text.data() + starts[i];
    const char* end = begin + lengths[i];
    // from_chars stops at the first character that is not a digit, so "1a" leaves rest short of
    // end and is refused. It does accept a minus sign, hence the separate test: "-123" would
    // otherwise pass as a year.
    const auto [rest, error] = std::from_chars(begin, end, parts[i]);
    if (error != std::errc() || rest != end || *begin == '-' || *begin == '+') return false;
  }
  using namespace std::chrono;
  // ok() applies the calendar's own rules: 2024-02-29 passes, 2023-02-29 and 2024-13-01 do not.
  return year_month_day(year(parts[0]), month(static_cast<unsigned>(parts[1])), day(static_cast<unsigned>(parts[2])))
      .ok();
}

std::optional<std::int64_t> page_number(const std::string& text) {
  std::int64_t page = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  // The whole text must be consumed, so "2x" is refused, as are an empty text, a number too large
  // for 64 bits, and anything outside 1 to 1,000,000.
  if (error != std::errc() || rest != text.data() + text.size() || page < 1 || page > 1'000'000) return std::nullopt;
  return page;
}

}  // namespace

void register_usage_routes(httplib::Server& server, Database& db, const UsageLog& usage, const AccessTokens& tokens) {
  server.Get("/api/usage/log", [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    UsageFilter filter{filter_param(request, "capability"), filter_param(request, "provider"),
                       filter_param(request, "status"), filter_param(request, "start_date")};
    if (filter.start_date && !is_calendar_date(*filter.start_date)) {
      return answer_error(response, 400, "start_date must be a date as YYYY-MM-DD", "invalid_request");
    }
    std::int64_t page = 1;
    // An empty "page=" counts as not given and yields page 1, while "page=0" is answered with 400.
    if (const auto text = filter_param(request, "page")) {
      const auto number = page_number(*text);
      if (!number) return answer_error(response, 400, "page must be a whole number from 1", "invalid_request");
      page = *number;
    }
    answer_json(response, 200, db.with([&](Connection& c) { return usage.page(c, caller->user_id, filter, page); }));
  });

  server.Get("/api/usage/summary", [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    answer_json(response, 200, db.with([&](Connection& c) { return usage.summary(c, caller->user_id); }));
  });
}

}  // namespace tallyfern::backend
