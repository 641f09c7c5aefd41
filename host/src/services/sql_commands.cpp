#include "services/sql_commands.h"

namespace tallyfern {

namespace {

using bridge::Call;
using bridge::ReplyPtr;

// T cannot be deduced from the reply, so each handler names its result type: text for load and
// snapshot, JSON for select, execute and batch, bool for close.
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
  // A missing or null list becomes [], so a query without parameters may omit it.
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
    // The order matters: indexing a const JSON object by an absent key is undefined, so contains
    // must come before each lookup.
    bool ok = statement.is_object() && statement.contains("query") && statement["query"].is_string();
    if (ok && statement.contains("values")) ok = statement["values"].is_array() || statement["values"].is_null();
    if (!ok) throw bridge::BadArgument("each statement must be {query: text, values: list}");
  }
  return *it;
}

// Characters, not bytes: labels are the user's own words in any script.
std::size_t utf8_length(const std::string& text) {
  std::size_t characters = 0;
  for (unsigned char byte : text) characters += (byte & 0xC0) != 0x80;
  return characters;
}

std::string step_text(const nlohmann::json& step, const char* name, std::size_t longest) {
  auto it = step.find(name);
  if (it == step.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
      utf8_length(it->get_ref<const std::string&>()) > longest) {
    throw bridge::BadArgument(std::string("argument 'step.") + name + "' must be text of 1 to " +
                              std::to_string(longest) + " characters");
  }
  return it->get<std::string>();
}

}  // namespace

std::optional<SqlHistory::Step> step_arg(const Call& call) {
  auto it = call.args.find("step");
  if (it == call.args.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) throw bridge::BadArgument("argument 'step' must be {id, label, kind}");
  SqlHistory::Step step{step_text(*it, "id", 64), step_text(*it, "label", 200)};
  auto kind = it->find("kind");
  if (kind != it->end() && !kind->is_null()) {
    if (*kind == "sync") {
      step.kind = SqlHistory::Kind::kSync;
    } else if (*kind != "page") {
      throw bridge::BadArgument("argument 'step.kind' must be \"page\" or \"sync\"");
    }
  }
  return step;
}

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
    auto step = step_arg(call);
    sql.execute(std::move(db), std::move(query), std::move(values), std::move(step),
                answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:batch", [&sql](const Call& call, ReplyPtr reply) {
    std::string db = bridge::string_arg(call, "db");
    auto statements = statements_of(call);
    sql.batch(std::move(db), std::move(statements), step_arg(call), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:undo", [&sql](const Call& call, ReplyPtr reply) {
    sql.undo(bridge::string_arg(call, "db"), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:redo", [&sql](const Call& call, ReplyPtr reply) {
    sql.redo(bridge::string_arg(call, "db"), answer<nlohmann::json>(std::move(reply)));
  });
  router.add("sql:history", [&sql](const Call& call, ReplyPtr reply) {
    sql.history(bridge::string_arg(call, "db"), answer<nlohmann::json>(std::move(reply)));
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
