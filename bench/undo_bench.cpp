// What undo recording costs: the same 10,000-row UPDATE batch (a category
// assigned to 10,000 transactions) and 10,000-row INSERT batch (a statement
// import) through the SQL service without recording, with a step (SQLite's
// session extension) and with a trigger-based undo log for comparison; then
// the undo of each, and how much each way stores.
//
//   undo_bench [ROUNDS]
//
// Every round starts from fresh stores in a temporary directory. Prints one
// JSON object of medians in milliseconds, ratios to no recording, and bytes.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/sql_service.h"
#include "services/undo_steps_schema.h"

using namespace tallyfern;
using nlohmann::json;

namespace {

constexpr int kRows = 10000;
constexpr int kRowsPerUpdate = 1000;

constexpr char kSchema[] = R"(
CREATE TABLE transactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  payee TEXT NOT NULL,
  amount REAL NOT NULL,
  category_id INTEGER,
  memo TEXT,
  cleared INTEGER NOT NULL DEFAULT 0,
  plaid_transaction_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX index_transactions_on_date ON transactions (date);
CREATE INDEX index_transactions_on_category_id ON transactions (category_id);
CREATE UNIQUE INDEX index_transactions_on_plaid_transaction_id ON transactions (plaid_transaction_id)
  WHERE plaid_transaction_id IS NOT NULL;
)";

const std::vector<std::string> kColumns = {"account_id",  "date",       "payee",     "amount",
                                           "category_id", "memo",       "cleared",   "plaid_transaction_id",
                                           "created_at",  "updated_at", "deleted_at"};

// The classic trigger undo log: each change writes the SQL that reverses it.
// The control row turns the triggers off while the log is replayed.
std::string trigger_schema() {
  std::string update_inverse = "'UPDATE transactions SET '";
  std::string insert_columns = "id";
  std::string insert_values = "old.id";
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    const std::string& column = kColumns[i];
    update_inverse += " || '" + std::string(i ? "," : "") + column + "=' || quote(old." + column + ")";
    insert_columns += "," + column;
    insert_values += " || ',' || quote(old." + column + ")";
  }
  update_inverse += " || ' WHERE id=' || old.id";
  const std::string when = " WHEN (SELECT active FROM undo_control) BEGIN INSERT INTO undo_log (sql) VALUES (";
  return "CREATE TABLE undo_log (seq INTEGER PRIMARY KEY, sql TEXT NOT NULL);"
         "CREATE TABLE undo_control (active INTEGER NOT NULL); INSERT INTO undo_control VALUES (1);"
         "CREATE TRIGGER transactions_undo_insert AFTER INSERT ON transactions" +
         when + "'DELETE FROM transactions WHERE id=' || new.id); END;" +
         "CREATE TRIGGER transactions_undo_update AFTER UPDATE ON transactions" + when + update_inverse + "); END;" +
         "CREATE TRIGGER transactions_undo_delete AFTER DELETE ON transactions" + when + "'INSERT INTO transactions (" +
         insert_columns + ") VALUES (' || " + insert_values + " || ')'); END;";
}

json inserts(const std::string& prefix) {
  json statements = json::array();
  for (int i = 0; i < kRows; ++i) {
    statements.push_back(
        {{"query",
          "INSERT INTO transactions (account_id, date, payee, amount, memo, cleared, plaid_transaction_id, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"},
         {"values",
          {1 + i % 3, "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10),
           "Payee " + std::to_string(i % 400), (i % 977) / 7.0, "imported from statement.csv", i % 2,
           prefix + std::to_string(i), "2026-10-01T12:00:00.000Z", "2026-10-01T12:00:00.000Z"}}});
  }
  return statements;
}

json category_updates() {
  json statements = json::array();
  for (int first = 1; first <= kRows; first += kRowsPerUpdate) {
    statements.push_back({{"query", "UPDATE transactions SET category_id = ?, updated_at = ? WHERE id BETWEEN ? AND ?"},
                          {"values", {42, "2026-10-02T09:00:00.000Z", first, first + kRowsPerUpdate - 1}}});
  }
  return statements;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Answers run inline on the service's worker; the caller waits for each.
template <typename T, typename Call>
T await(Call call) {
  std::promise<Result<T>> answer;
  call([&answer](Result<T> result) { answer.set_value(std::move(result)); });
  auto result = answer.get_future().get();
  if (!result) throw std::runtime_error(result.error());
  return std::move(result).value();
}

template <typename Work>
double time_ms(Work work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class Bench {
 public:
  explicit Bench(const std::filesystem::path& dir) : sql_(dir, [](std::function<void()> work) { work(); }) {}

  // One round on three fresh stores; adds its figures to times_ and bytes_.
  void round(int number) {
    for (const char* way : {"plain", "session", "trigger"}) {
      const std::string db = "sqlite:round-" + std::to_string(number) + "-" + way + ".db";
      await<std::string>([&](auto done) { sql_.load(db, done); });
      execute(db, kSchema);
      execute(db, tallyfern::testing::kUndoStepsSchema);
      batch(db, seed_, std::nullopt);
      const std::string w = way;
      if (w == "trigger") execute(db, trigger_schema());
      std::optional<SqlHistory::Step> step;
      if (w == "session") step = SqlHistory::Step{"bench-update", "assign 10,000 transactions to Groceries"};

      times_["update_" + w].push_back(time_ms([&] { batch(db, updates_, step); }));
      if (w == "session") bytes_["update_changeset"].push_back(newest_changeset(db));
      if (w == "trigger") bytes_["update_trigger_log"].push_back(log_bytes(db));
      if (w != "plain") {
        times_["undo_update_" + w].push_back(time_ms([&] { undo(db, w); }));
        expect(db, "SELECT count(*) AS n FROM transactions WHERE category_id IS NOT NULL", 0);
      }

      if (step) step = SqlHistory::Step{"bench-import", "import 10,000 transactions"};
      times_["insert_" + w].push_back(time_ms([&] { batch(db, imports_, step); }));
      if (w == "session") bytes_["insert_changeset"].push_back(newest_changeset(db));
      if (w == "trigger") bytes_["insert_trigger_log"].push_back(log_bytes(db));
      if (w != "plain") {
        times_["undo_insert_" + w].push_back(time_ms([&] { undo(db, w); }));
        expect(db, "SELECT count(*) AS n FROM transactions", kRows);
      }
      await<bool>([&](auto done) { sql_.close(db, done); });
    }
  }

  json report(int rounds) {
    auto ms = [&](const std::string& name) { return median(times_[name]); };
    auto figures = [&](const std::string& what) {
      return json{{"plain_ms", ms(what + "_plain")},
                  {"session_ms", ms(what + "_session")},
                  {"trigger_ms", ms(what + "_trigger")},
                  {"session_ratio", ms(what + "_session") / ms(what + "_plain")},
                  {"trigger_ratio", ms(what + "_trigger") / ms(what + "_plain")}};
    };
    json stored;
    for (const auto& [name, sizes] : bytes_) stored[name] = static_cast<std::int64_t>(median(sizes));
    return {{"rows", kRows},
            {"rounds", rounds},
            {"update", figures("update")},
            {"insert", figures("insert")},
            {"undo",
             {{"update_session_ms", ms("undo_update_session")},
              {"update_trigger_ms", ms("undo_update_trigger")},
              {"insert_session_ms", ms("undo_insert_session")},
              {"insert_trigger_ms", ms("undo_insert_trigger")}}},
            {"stored_bytes", stored}};
  }

 private:
  json execute(const std::string& db, const std::string& text) {
    return await<json>([&](auto done) { sql_.execute(db, text, json::array(), done); });
  }
  json select(const std::string& db, const std::string& text) {
    return await<json>([&](auto done) { sql_.select(db, text, json::array(), done); });
  }
  void batch(const std::string& db, const json& statements, const std::optional<SqlHistory::Step>& step) {
    await<json>([&](auto done) { sql_.batch(db, statements, step, done); });
  }
  // As a page would: read the log newest first and run it, with the triggers off.
  void undo(const std::string& db, const std::string& way) {
    if (way == "session") {
      auto answer = await<json>([&](auto done) { sql_.undo(db, done); });
      if (answer["outcome"] != "undone") throw std::runtime_error("undo: " + answer.dump());
      return;
    }
    json statements = json::array({{{"query", "UPDATE undo_control SET active = 0"}}});
    for (const json& row : select(db, "SELECT sql FROM undo_log ORDER BY seq DESC")) {
      statements.push_back({{"query", row["sql"]}});
    }
    statements.push_back({{"query", "DELETE FROM undo_log"}});
    statements.push_back({{"query", "UPDATE undo_control SET active = 1"}});
    batch(db, statements, std::nullopt);
  }
  double newest_changeset(const std::string& db) {
    return select(db, "SELECT length(changeset) AS n FROM undo_steps WHERE undone = 0 ORDER BY position DESC LIMIT 1")
        .at(0)["n"]
        .get<double>();
  }
  double log_bytes(const std::string& db) {
    return select(db, "SELECT sum(length(sql)) AS n FROM undo_log").at(0)["n"].get<double>();
  }
  void expect(const std::string& db, const std::string& count, int expected) {
    auto found = select(db, count).at(0)["n"].get<int>();
    if (found != expected) throw std::runtime_error(count + ": " + std::to_string(found));
  }

  SqlService sql_;
  const json seed_ = inserts("seed-");
  const json imports_ = inserts("import-");
  const json updates_ = category_updates();
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
  if (argc > 2 || rounds < 1) {
    std::cerr << "usage: undo_bench [ROUNDS]\n";
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tallyfern-undo-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::cerr << "cannot create a temporary directory\n";
    return 1;
  }
  const std::filesystem::path dir = pattern;
  int status = 0;
  try {
    Bench bench(dir);
    for (int i = 0; i < rounds; ++i) bench.round(i);
    std::cout << bench.report(rounds).dump(2) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "undo_bench: " << error.what() << "\n";
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
