#include "services/usage_log.h"

#include <chrono>
#include <cstdio>

#include "services/clock.h"

namespace tallyfern::backend {

namespace {

// The first day of the month `months_back` months before the current one
// (UTC), as "YYYY-MM-01".
std::string month_start(int months_back) {
  using namespace std::chrono;
  // floor rounds down to the whole UTC day, which is what year_month_day can be built from.
  const year_month_day today{floor<days>(system_clock::now())};
  // Subtracting on year_month carries over the year: three months back from 2025-02 is 2024-11.
  // The day is left out, so a date such as the 31st cannot give an invalid result.
  const auto month = year_month(today.year(), today.month()) - months(months_back);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-01", static_cast<int>(month.year()),
                static_cast<unsigned>(month.month()));
  return text;
}

// Reads columns by position, so the SELECT lists in page() and paid_calls() must both keep this
// order. A NULL error becomes JSON null, where text() alone would give an empty string.
nlohmann::json record_of(const Statement& row) {
  return {{"id", row.int64(0)},
          {"capability", row.text(1)},
          {"provider", row.text(2)},
          {"raw_cost_cents", to_cents(row.int64(3))},
          {"markup_cents", to_cents(row.int64(4))},
          {"total_charged_cents", to_cents(row.int64(5))},
          {"status", row.text(6)},
          {"error", row.is_null(7) ? nlohmann::json() : nlohmann::json(row.text(7))},
          {"invoked_at", row.text(8)}};
}

// Rows of one grouping of this month's calls, largest total first.
nlohmann::json breakdown(Connection& db, std::string_view sql, std::int64_t user_id, const std::string& since,
                         const char* key) {
  // The SQL must take the user as ?1 and the start as ?2, and select the group's name, its call
  // count and its sum in that order. The key names the first of these in each JSON object.
  auto rows = db.query(sql, user_id, since);
  auto list = nlohmann::json::array();
  while (rows.step()) {
    list.push_back({{key, rows.text(0)}, {"call_count", rows.int64(1)}, {"total_cents", to_cents(rows.int64(2))}});
  }
  return list;
}

}  // namespace

std::int64_t UsageLog::record(Connection& db, const UsageEntry& entry) const {
  auto row = db.query(
      "INSERT INTO usage_log (user_id, capability, provider, raw_cost_millicents, markup_millicents,"
      " charged_millicents, status, error, invoked_at, instance) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
      " RETURNING id",
      entry.user_id, entry.capability, entry.provider, entry.price.raw, entry.price.markup, entry.charged, entry.status,
      entry.error, iso8601_utc(), instance_);
  if (!row.step()) throw DatabaseError("usage_log: no id for the new row");
  return row.int64(0);
}

bool UsageLog::settle(Connection& db, std::int64_t id, Millicents charged, const std::string& status,
                      const std::optional<std::string>& error) const {
  // Conditional: of a call's end and a sweep after its server stopped, only
  // the first settles it, so its charge is never given back twice.
  db.query("UPDATE usage_log SET charged_millicents = ?2, status = ?3, error = ?4 WHERE id = ?1 AND status = 'pending'",
           id, charged, status, error)
      .run();
  return db.changes() == 1;
}

std::vector<PendingCall> UsageLog::orphaned(Connection& db, std::int64_t alive_since, bool own) const {
  auto rows = db.query(
      "SELECT id, user_id, charged_millicents FROM usage_log WHERE status = 'pending' AND (instance IS NULL"
      " OR (instance = ?1 AND ?3 = 1)"
      " OR (instance <> ?1 AND instance NOT IN (SELECT id FROM server_instances WHERE seen_at >= ?2)))"
      " ORDER BY id",
      instance_, alive_since, own ? 1 : 0);
  std::vector<PendingCall> calls;
  while (rows.step()) calls.push_back({rows.int64(0), rows.int64(1), rows.int64(2)});
  return calls;
}

nlohmann::json UsageLog::page(Connection& db, std::int64_t user_id, const UsageFilter& filter,
                              std::int64_t page) const {
  // One fixed statement: an absent filter is a NULL that matches every row.
  constexpr std::string_view kWhere =
      " FROM usage_log WHERE user_id = ?1 AND (?2 IS NULL OR capability = ?2) AND (?3 IS NULL OR provider = ?3)"
      " AND (?4 IS NULL OR status = ?4) AND (?5 IS NULL OR invoked_at >= ?5)";
  // Counted with the same condition as the rows below, so the total and the page count match the
  // filter. A start date of 2025-02-03 takes in that whole day, since a bare date sorts before any
  // longer text that begins with it.
  auto count = db.query(std::string("SELECT count(*)") + std::string(kWhere), user_id, filter.capability,
                        filter.provider, filter.status, filter.start_date);
  count.step();
  const auto total = count.int64(0);

  // Ordering by id keeps calls with equal times in a fixed order from page to page. Pages count
  // from 1: page 3 skips 50 rows.
  auto rows = db.query(std::string("SELECT id, capability, provider, raw_cost_millicents, markup_millicents,"
                                   " charged_millicents, status, error, invoked_at") +
                           std::string(kWhere) + " ORDER BY id DESC LIMIT ?6 OFFSET ?7",
                       user_id, filter.capability, filter.provider, filter.status, filter.start_date, kPageSize,
                       (page - 1) * kPageSize);
  auto records = nlohmann::json::array();
  while (rows.step()) records.push_back(record_of(rows));
  // Rounds up: 26 records give (26 + 24) / 25 = 2 pages, and 25 give 1. An empty log would give 0,
  // which is raised to 1.
  const auto pages = std::max<std::int64_t>(1, (total + kPageSize - 1) / kPageSize);
  return {{"records", std::move(records)}, {"total", total}, {"page", page}, {"pages", pages}};
}

nlohmann::json UsageLog::summary(Connection& db, std::int64_t user_id) const {
  const auto this_month = month_start(0);
  // Raw cost and markup are summed only over calls that were charged, while count(*) takes in the
  // uncharged ones too. A call priced 200 + 100 but charged 0 adds one to the count and nothing to
  // the sums. sum() over no rows is NULL, hence the coalesce.
  auto month = db.query(
      "SELECT coalesce(sum(charged_millicents), 0),"
      " coalesce(sum(CASE WHEN charged_millicents > 0 THEN raw_cost_millicents END), 0),"
      " coalesce(sum(CASE WHEN charged_millicents > 0 THEN markup_millicents END), 0), count(*)"
      " FROM usage_log WHERE user_id = ?1 AND invoked_at >= ?2",
      user_id, this_month);
  month.step();
  auto all_time = db.query("SELECT coalesce(sum(charged_millicents), 0) FROM usage_log WHERE user_id = ?1", user_id);
  all_time.step();

  nlohmann::json summary{
      {"this_month_total_cents", to_cents(month.int64(0))},
      {"this_month_raw_cost_cents", to_cents(month.int64(1))},
      {"this_month_markup_cents", to_cents(month.int64(2))},
      {"all_time_total_cents", to_cents(all_time.int64(0))},
      {"call_count_this_month", month.int64(3)},
      {"breakdown_by_capability",
       breakdown(db,
                 "SELECT capability, count(*), sum(charged_millicents) FROM usage_log"
                 " WHERE user_id = ?1 AND invoked_at >= ?2 GROUP BY capability ORDER BY 3 DESC, 1",
                 user_id, this_month, "capability")},
      {"breakdown_by_provider",
       breakdown(db,
                 "SELECT provider, count(*), sum(charged_millicents) FROM usage_log"
                 " WHERE user_id = ?1 AND invoked_at >= ?2 GROUP BY provider ORDER BY 3 DESC, 1",
                 user_id, this_month, "provider")},
  };

  // Oldest month first, every month present even without calls.
  auto months = nlohmann::json::array();
  // Each month runs from its first day up to, but not including, the next month's first day, so no
  // call is counted in two months. In March 2025, back = 1 covers 2025-02-01 to before 2025-03-01.
  // The current month has no upper bound and binds NULL.
  for (int back = 11; back >= 0; --back) {
    const auto start = month_start(back);
    auto row = db.query(
        "SELECT count(*), coalesce(sum(charged_millicents), 0) FROM usage_log"
        " WHERE user_id = ?1 AND invoked_at >= ?2 AND (?3 IS NULL OR invoked_at < ?3)",
        user_id, start, back == 0 ? std::nullopt : std::optional(month_start(back - 1)));
    row.step();
    months.push_back(
        {{"month", start.substr(0, 7)}, {"call_count", row.int64(0)}, {"total_cents", to_cents(row.int64(1))}});
  }
  summary["last_12_months"] = std::move(months);
  return summary;
}

// Selects by price, not by charge, so a priced call that was charged nothing is still listed. The
// limit cuts only the logs; the count and the sum cover all priced calls of the user.
nlohmann::json UsageLog::paid_calls(Connection& db, std::int64_t user_id, std::int64_t limit) const {
  constexpr std::string_view kPaid =
      " FROM usage_log WHERE user_id = ?1 AND raw_cost_millicents + markup_millicents > 0";
  auto totals =
      db.query(std::string("SELECT count(*), coalesce(sum(charged_millicents), 0)") + std::string(kPaid), user_id);
  totals.step();
  auto rows = db.query(std::string("SELECT id, capability, provider, raw_cost_millicents, markup_millicents,"
                                   " charged_millicents, status, error, invoked_at") +
                           std::string(kPaid) + " ORDER BY id DESC LIMIT ?2",
                       user_id, limit);
  auto logs = nlohmann::json::array();
  while (rows.step()) logs.push_back(record_of(rows));
  return {{"total_calls", totals.int64(0)},
          {"total_charged_dollars", Ledger::dollars(totals.int64(1))},
          {"logs", std::move(logs)}};
}

}  // namespace tallyfern::backend
