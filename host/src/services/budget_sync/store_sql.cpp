#include "services/budget_sync/store_sql.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace tallyfern::budget_sync {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

Value value_of(sqlite3_value* value) {
  if (!value) return std::monostate();
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return sqlite3_value_double(value);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
      return std::vector<unsigned char>(bytes, bytes + sqlite3_value_bytes(value));
    }
    default:
      return std::monostate();
  }
}

// A JSON list; a blob goes as {"x": hex} so it never reads as text.
std::string key_text(const std::vector<Value>& values) {
  nlohmann::json list = nlohmann::json::array();
  for (const Value& value : values) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      list.push_back(*number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      list.push_back(*real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      list.push_back(*text);
    } else if (const auto* bytes = std::get_if<std::vector<unsigned char>>(&value)) {
      std::string hex;
      for (unsigned char byte : *bytes) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
      }
      list.push_back({{"x", hex}});
    } else {
      list.push_back(nullptr);
    }
  }
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<Value>> parse_key_text(std::string_view text) {
  auto list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  std::vector<Value> values;
  for (const auto& item : list) {
    if (item.is_number_integer()) {
      values.emplace_back(item.get<std::int64_t>());
    } else if (item.is_number()) {
      values.emplace_back(item.get<double>());
    } else if (item.is_string()) {
      values.emplace_back(item.get<std::string>());
    } else if (item.is_null()) {
      values.emplace_back(std::monostate());
    } else {
      return std::nullopt;  // blob keys are never looked up again
    }
  }
  return values;
}

std::string quoted(std::string_view name) {
  std::string text = "\"";
  for (char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

Result<StoreStatement> StoreStatement::prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  SqliteStatement statement(raw);
  if (code != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  return StoreStatement(db, std::move(statement));
}

StoreStatement& StoreStatement::bind(int index, const Value& value) {
  sqlite3_stmt* statement = raw();
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    sqlite3_bind_int64(statement, index, *number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    sqlite3_bind_double(statement, index, *real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (const auto* bytes = std::get_if<std::vector<unsigned char>>(&value)) {
    sqlite3_bind_blob64(statement, index, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(statement, index);
  }
  return *this;
}

StoreStatement& StoreStatement::bind_all(const std::vector<Value>& values, int first) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(first + static_cast<int>(i), values[i]);
  return *this;
}

int StoreStatement::step() { return sqlite3_step(raw()); }

Status StoreStatement::run() {
  int code = step();
  Status status;
  if (code != SQLITE_ROW && code != SQLITE_DONE) status = Error{error()};
  reset();
  return status;
}

void StoreStatement::reset() {
  sqlite3_reset(raw());
  sqlite3_clear_bindings(raw());
}

std::string StoreStatement::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw(), column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw(), column))) : std::string();
}

std::vector<unsigned char> StoreStatement::blob(int column) const {
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(raw(), column));
  return bytes ? std::vector<unsigned char>(bytes, bytes + sqlite3_column_bytes(raw(), column))
               : std::vector<unsigned char>();
}

Status run_sql(sqlite3* db, const std::string& sql, const std::vector<Value>& values) {
  auto statement = StoreStatement::prepare(db, sql);
  if (!statement) return Error{statement.error()};
  return statement.value().bind_all(values).run();
}

Result<std::optional<Value>> read_value(sqlite3* db, const std::string& sql, const std::vector<Value>& values) {
  auto statement = StoreStatement::prepare(db, sql);
  if (!statement) return Error{statement.error()};
  StoreStatement& query = statement.value();
  query.bind_all(values);
  int code = query.step();
  if (code == SQLITE_DONE) return std::optional<Value>();
  if (code != SQLITE_ROW) return Error{query.error()};
  if (query.is_null(0)) return std::optional<Value>();
  return std::optional<Value>(query.value(0));
}

Status exec_sql(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  return {};
}

}  // namespace tallyfern::budget_sync
