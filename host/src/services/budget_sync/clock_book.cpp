#include "services/budget_sync/clock_book.h"

#include <utility>

namespace tallyfern::budget_sync {

Result<ClockBook> ClockBook::open(sqlite3* db) {
  auto row = StoreStatement::prepare(db, "SELECT hlc, deleted FROM sync_clocks WHERE tbl = ? AND pk = ? AND col = ''");
  auto field = StoreStatement::prepare(db,
                                       "SELECT max(hlc) FROM sync_clocks WHERE tbl = ?1 AND pk = ?2 AND "
                                       "(col = ?3 OR col = '')");
  auto mark = StoreStatement::prepare(db,
                                      "INSERT INTO sync_clocks (tbl, pk, col, hlc, deleted) VALUES (?, ?, ?, ?, ?) "
                                      "ON CONFLICT (tbl, pk, col) DO UPDATE SET hlc = excluded.hlc, "
                                      "deleted = excluded.deleted");
  auto drop = StoreStatement::prepare(db, "DELETE FROM sync_clocks WHERE tbl = ? AND pk = ? AND col <> ''");
  for (auto* prepared : {&row, &field, &mark, &drop}) {
    if (!*prepared) return Error{prepared->error()};
  }
  return ClockBook(std::move(row).value(), std::move(field).value(), std::move(mark).value(), std::move(drop).value());
}

Result<std::optional<ClockBook::RowClock>> ClockBook::row(const std::string& table, const std::string& key) {
  row_.bind(1, table).bind(2, key);
  int code = row_.step();
  std::optional<RowClock> clock;
  if (code == SQLITE_ROW) clock = RowClock{row_.text(0), row_.integer(1) != 0};
  std::string failure = code == SQLITE_ROW || code == SQLITE_DONE ? "" : row_.error();
  row_.reset();
  if (!failure.empty()) return Error{failure};
  return clock;
}

Result<std::string> ClockBook::field(const std::string& table, const std::string& key, const std::string& column) {
  field_.bind(1, table).bind(2, key).bind(3, column);
  int code = field_.step();
  std::string reading = code == SQLITE_ROW ? field_.text(0) : "";
  std::string failure = code == SQLITE_ROW || code == SQLITE_DONE ? "" : field_.error();
  field_.reset();
  if (!failure.empty()) return Error{failure};
  return reading;
}

Status ClockBook::mark_row(const std::string& table, const std::string& key, const std::string& hlc, bool deleted) {
  return mark_.bind(1, table).bind(2, key).bind(3, std::string()).bind(4, hlc).bind(5, std::int64_t{deleted}).run();
}

Status ClockBook::mark_field(const std::string& table, const std::string& key, const std::string& column,
                             const std::string& hlc) {
  return mark_.bind(1, table).bind(2, key).bind(3, column).bind(4, hlc).bind(5, std::int64_t{0}).run();
}

Status ClockBook::drop_fields(const std::string& table, const std::string& key) {
  return drop_.bind(1, table).bind(2, key).run();
}

}  // namespace tallyfern::budget_sync
