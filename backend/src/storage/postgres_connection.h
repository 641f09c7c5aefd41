#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "storage/connection.h"

namespace tallyfern::backend {

struct PgFinish {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgClear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgClear>;

// One libpq connection. Placeholders are rewritten to $N and every value is
// sent with its type; each statement text is prepared once per connection and
// then only executed. The outermost transaction is BEGIN/COMMIT and inner
// ones savepoints.
class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& conninfo);

  Engine engine() const override { return Engine::postgresql; }
  void exec(std::string_view sql) override;
  Statement prepare(std::string_view sql) override;
  int changes() const override { return changes_; }
  std::string_view row_lock() const override { return " FOR UPDATE"; }
  // False once the connection broke or was left inside a transaction; the
  // pool then closes it instead of lending it again.
  bool reusable() const override;

  // Runs one statement with text-form values, preparing it on first use;
  // throws DatabaseError on failure.
  PgResult run(const std::string& sql, int count, const Oid* types, const char* const* values, const int* lengths);

 protected:
  void begin() override;
  void commit() override;
  void rollback() override;

 private:
  PgResult checked(PGresult* result, std::string_view what);

  std::unique_ptr<PGconn, PgFinish> connection_;
  // Statement names by text and parameter types. The texts are the program's
  // own, so the map stays small; past a cap it starts over all the same.
  std::unordered_map<std::string, std::string> prepared_;
  int depth_ = 0;
  int changes_ = 0;
  bool broken_ = false;
};

}  // namespace tallyfern::backend
