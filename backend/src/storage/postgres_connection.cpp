#include "storage/postgres_connection.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "storage/sql_placeholders.h"

namespace tallyfern::backend {

namespace {

// Type OIDs from PostgreSQL's catalog (pg_type.dat); stable across versions.
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kFloat8 = 701;

Oid oid_of(ValueKind kind) {
  switch (kind) {
    case ValueKind::integer:
      return kInt8;
    case ValueKind::real:
      return kFloat8;
    case ValueKind::text:
      return kText;
    case ValueKind::blob:
      return kBytea;
    case ValueKind::unknown:
      break;
  }
  return 0;
}

// Statement text is rewritten once; values are kept as text until the
// first step() sends them, and the whole result is read then.
class PostgresStatement final : public Statement::Engine {
 public:
  PostgresStatement(PostgresConnection& connection, std::string sql) : connection_(connection), sql_(std::move(sql)) {}

  void bind_null(int index, ValueKind kind) override { slot(index, kind) = std::nullopt; }
  void bind_int64(int index, std::int64_t value) override { slot(index, ValueKind::integer) = std::to_string(value); }
  void bind_real(int index, double value) override {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    slot(index, ValueKind::real) = std::string(text, end);
  }
  void bind_text(int index, std::string_view value) override { slot(index, ValueKind::text) = std::string(value); }
  // Values go as text, so bytes go in bytea's hex form.
  void bind_blob(int index, std::string_view bytes) override {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex = "\\x";
    hex.reserve(2 + bytes.size() * 2);
    for (const unsigned char byte : bytes) {
      hex.push_back(kDigits[byte >> 4]);
      hex.push_back(kDigits[byte & 0xf]);
    }
    slot(index, ValueKind::blob) = std::move(hex);
  }

  bool step() override {
    if (!result_) {
      std::vector<const char*> values(values_.size());
      std::vector<int> lengths(values_.size());
      for (std::size_t i = 0; i < values_.size(); ++i) {
        values[i] = values_[i] ? values_[i]->c_str() : nullptr;
        lengths[i] = values_[i] ? static_cast<int>(values_[i]->size()) : 0;
      }
      result_ = connection_.run(sql_, static_cast<int>(values_.size()), types_.data(), values.data(), lengths.data());
      rows_ = PQntuples(result_.get());
    }
    return ++row_ < rows_;
  }

  bool is_null(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
  std::int64_t int64(int column) const override {
    const std::string_view text = value(column);
    if (text == "t") return 1;
    if (text == "f") return 0;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size()) return number;
    return static_cast<std::int64_t>(real(column));
  }
  double real(int column) const override { return std::strtod(PQgetvalue(result_.get(), row_, column), nullptr); }
  std::string text(int column) const override { return std::string(value(column)); }
  // Results come as text too: bytea in hex form (the server's default output).
  std::string blob(int column) const override {
    const std::string_view hex = value(column);
    if (hex.empty()) return {};
    if (!hex.starts_with("\\x") || hex.size() % 2 != 0) throw DatabaseError("blob: not bytea hex output");
    std::string bytes;
    bytes.reserve(hex.size() / 2 - 1);
    for (std::size_t at = 2; at < hex.size(); at += 2)
      bytes.push_back(static_cast<char>(nibble(hex[at]) << 4 | nibble(hex[at + 1])));
    return bytes;
  }

 private:
  std::optional<std::string>& slot(int index, ValueKind kind) {
    if (index < 1) throw DatabaseError("bind: no parameter " + std::to_string(index));
    const auto at = static_cast<std::size_t>(index - 1);
    if (values_.size() <= at) {
      values_.resize(at + 1);
      types_.resize(at + 1, 0);
    }
    types_[at] = oid_of(kind);
    return values_[at];
  }
  static int nibble(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    throw DatabaseError("blob: not bytea hex output");
  }
  std::string_view value(int column) const {
    return {PQgetvalue(result_.get(), row_, column),
            static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
  }

  PostgresConnection& connection_;
  std::string sql_;
  std::vector<std::optional<std::string>> values_;
  std::vector<Oid> types_;
  PgResult result_;
  int rows_ = 0;
  int row_ = -1;
};

}  // namespace

PostgresConnection::PostgresConnection(const std::string& conninfo) : connection_(PQconnectdb(conninfo.c_str())) {
  if (!connection_) throw DatabaseError("PostgreSQL: out of memory");
  if (PQstatus(connection_.get()) != CONNECTION_OK) {
    throw DatabaseError(std::string("PostgreSQL: cannot connect: ") + PQerrorMessage(connection_.get()));
  }
  // Stored times are text in UTC; notices would only go to stderr; bytea
  // comes back in the hex form that blob() reads.
  exec("SET TIME ZONE 'UTC'; SET client_min_messages = warning; SET bytea_output = 'hex'");
}

PgResult PostgresConnection::checked(PGresult* raw, std::string_view what) {
  PgResult result(raw);
  const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    const char* tuples = PQcmdTuples(result.get());
    changes_ = tuples && *tuples ? std::atoi(tuples) : 0;
    return result;
  }
  if (PQstatus(connection_.get()) != CONNECTION_OK) broken_ = true;
  std::string message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_.get());
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw DatabaseError(std::string(what) + ": " + message);
}

void PostgresConnection::exec(std::string_view sql) {
  checked(PQexec(connection_.get(), std::string(sql).c_str()), "exec");
}

Statement PostgresConnection::prepare(std::string_view sql) {
  return Statement(std::make_unique<PostgresStatement>(*this, numbered_placeholders(sql)));
}

PgResult PostgresConnection::run(const std::string& sql, int count, const Oid* types, const char* const* values,
                                 const int* lengths) {
  constexpr std::size_t kMostPrepared = 1000;
  std::string key = sql;
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(types), static_cast<std::size_t>(count) * sizeof(Oid));
  auto found = prepared_.find(key);
  if (found == prepared_.end()) {
    if (prepared_.size() >= kMostPrepared) {
      exec("DEALLOCATE ALL");
      prepared_.clear();
    }
    auto name = "tf" + std::to_string(prepared_.size());
    // Prepared statements outlive a rolled-back transaction, so the name
    // stays good whatever happens next.
    checked(PQprepare(connection_.get(), name.c_str(), sql.c_str(), count, types), "prepare");
    found = prepared_.emplace(std::move(key), std::move(name)).first;
  }
  return checked(PQexecPrepared(connection_.get(), found->second.c_str(), count, values, lengths, nullptr, 0), "query");
}

bool PostgresConnection::reusable() const {
  return !broken_ && depth_ == 0 && PQstatus(connection_.get()) == CONNECTION_OK &&
         PQtransactionStatus(connection_.get()) == PQTRANS_IDLE;
}

void PostgresConnection::begin() {
  exec(depth_ == 0 ? std::string("BEGIN") : "SAVEPOINT tx" + std::to_string(depth_));
  ++depth_;
}

void PostgresConnection::commit() {
  --depth_;
  try {
    exec(depth_ == 0 ? std::string("COMMIT") : "RELEASE SAVEPOINT tx" + std::to_string(depth_));
  } catch (...) {
    ++depth_;  // still open: the caller rolls it back
    throw;
  }
}

void PostgresConnection::rollback() {
  --depth_;
  try {
    if (depth_ == 0) {
      exec("ROLLBACK");
    } else {
      const auto name = "tx" + std::to_string(depth_);
      exec("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name);
    }
  } catch (const DatabaseError&) {
    // The error being thrown matters more; this connection is not lent again.
    broken_ = true;
  }
}

}  // namespace tallyfern::backend
