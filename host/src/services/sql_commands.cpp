#include "services/sql_commands.h"

namespace tallyfern {

namespace {

using bridge::Call;
using bridge::ReplyPtr;

template <typename T>
SqlService::Done<T> answer(ReplyPtr reply) {
  return [reply](Result<T> result) {
    if (result)
      reply->ok(result.value());
    else
      reply->fail(result.error());
  };
}

nlohmann::json values_of(const Call& call) {
  auto it = call.args.find("values");
  if (it == call.args.end() || it->is_null()) return nlohmann::json::array();
  if (!it->is_array()) throw bridge::BadArgument("argument 'values' must be a list");
  return *it;
}

struct Statement {
  std::string db;
  std::string query;
  nlohmann::json values;
};

// Read in order, so a bad call names its first bad argument.
Statement statement_of(const Call& call) {
  std::string db = bridge::string_arg(call, "db");
  std::string query = bridge::string_arg(call, "query");
  return {std::move(db), std::move(query), values_of(call)};
}

// A list of {"query": text, "values": list?}; checked whole before anything runs.
nlohmann::json statements_of(const Call& call) {
  auto it = call.args.find("statements");
  if (it == call.args.end() || !it->is_array()) throw bridge::BadArgument("argument 'statements' must be a list");
  for (const auto& statement : *it) {
    bool ok = statement.is_object() && statement.contains("query") && statement["query"].is_string();
    if (ok && statement.contains("values")) ok = statement["values"].is_array() || statement["values"].is_null();
    if (!ok) throw bridge::BadArgument("each statement must be {query: text, values: list}");
  }
  return *it;
}

}  // namespace

void register_sql_commands(bridge::CommandRouter& router, SqlService& sql) {
  router.add("sql:load", [&sql](const Call& call, ReplyPtr reply) {
    sql.load(bridge::string_arg(call, "db"), answer<std::string>(std::move(reply)));
  });
  router.add("sql:select", [&sql](const Call& call, ReplyPtr reply) {
    auto [db, query, values] = statement_of(call);
    sql.select(std::move(db), std::move(query), std::move(values), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:execute", [&sql](const Call& call, ReplyPtr reply) {
    auto [db, query, values] = statement_of(call);
    sql.execute(std::move(db), std::move(query), std::move(values), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:batch", [&sql](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    sql.batch(std::move(db), statements_of(call), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:snapshot", [&sql](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    sql.snapshot(std::move(db), bridge::string_arg(call, "name"), answer<std::string>(std::move(reply)));
  });
  router.add("sql:backup", [&sql](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    sql.backup(std::move(db), bridge::string_arg(call, "name"), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:backups",
             [&sql](const Call&, ReplyPtr reply) { sql.backups(answer<nlohmann::json>(std::move(reply))); });
  router.add("sql:close", [&sql](const Call& call, ReplyPtr reply) {
    std::optional<std::string> db;
    if (call.args.contains("db") && !call.args["db"].is_null()) db = bridge::string_arg(call, "db");
    sql.close(std::move(db), answer<bool>(std::move(reply)));
  });
}

}  // namespace tallyfern
