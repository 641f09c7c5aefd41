#include "services/sql_history.h"

#include <gtest/gtest.h>

#include "main_loop_queue.h"
#include "services/sql_service.h"
#include "temp_dir.h"
#include "undo_steps_schema.h"

namespace tallyfern {
namespace {

using nlohmann::json;
using Kind = SqlHistory::Kind;

const json kEmpty = {{"outcome", "empty"}};

std::string error_of(const Result<json>& result) {
  return result.ok() ? "(ok) " + result.value().dump() : result.error();
}

// Undo and redo of the steps that page calls record through the SQL service.
class SqlHistoryTest : public ::testing::Test {
 protected:
  SqlHistoryTest() { open_store(kDb); }

  // Loads db with three transactions and, unless told otherwise, the history table.
  void open_store(const std::string& db, bool with_history = true) {
    db_ = db;
    ASSERT_TRUE(loop_.await<std::string>([&](auto done) { sql_.load(db_, done); }).ok());
    ASSERT_TRUE(execute("CREATE TABLE transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, payee TEXT NOT NULL, "
                        "amount REAL NOT NULL, category_id INTEGER, reference TEXT UNIQUE, note BLOB)")
                    .ok());
    ASSERT_TRUE(execute("INSERT INTO transactions (payee, amount, reference) VALUES ('Bakery', 4.5, 'r1'), "
                        "('Grocer', 61.2, 'r2'), ('Cinema', 18, 'r3')")
                    .ok());
    if (with_history) {
      ASSERT_TRUE(execute(testing::kUndoStepsSchema).ok());
    }
  }

  static SqlHistory::Step step(const std::string& token, Kind kind = Kind::kPage) {
    return {token, "label " + token, kind};
  }
  static json statement(const std::string& query, json values = json::array()) {
    return {{"query", query}, {"values", values}};
  }

  Result<json> execute(const std::string& text, json values = json::array(),
                       std::optional<SqlHistory::Step> step = std::nullopt) {
    return loop_.await<json>([&](auto done) { sql_.execute(db_, text, values, step, done); });
  }
  Result<json> batch(json statements, std::optional<SqlHistory::Step> step) {
    return loop_.await<json>([&](auto done) { sql_.batch(db_, statements, step, done); });
  }
  // Runs text as one step of its own token.
  void write_step(const std::string& token, const std::string& text, Kind kind = Kind::kPage) {
    auto done = execute(text, json::array(), step(token, kind));
    ASSERT_TRUE(done.ok()) << done.error();
  }
  Result<json> undo() {
    return loop_.await<json>([&](auto done) { sql_.undo(db_, done); });
  }
  Result<json> redo() {
    return loop_.await<json>([&](auto done) { sql_.redo(db_, done); });
  }
  json history() {
    return loop_.await<json>([&](auto done) { sql_.history(db_, done); }).value();
  }
  json select(const std::string& text) {
    return loop_.await<json>([&](auto done) { sql_.select(db_, text, json::array(), done); }).value();
  }
  json rows() { return select("SELECT id, payee, amount, category_id, reference FROM transactions ORDER BY id"); }
  // The history as [token, kind, undone] from the lowest position up.
  json steps() {
    json listed = json::array();
    for (const json& row : select("SELECT token, kind, undone FROM undo_steps ORDER BY position")) {
      listed.push_back({row["token"], row["kind"], row["undone"]});
    }
    return listed;
  }
  static json done_as(const char* outcome, const std::string& token, const char* kind = "page") {
    return {{"outcome", outcome}, {"label", "label " + token}, {"kind", kind}};
  }
  static json next(const std::string& token, const char* kind = "page") {
    return {{"label", "label " + token}, {"kind", kind}};
  }

  static constexpr char kDb[] = "sqlite:history.db";
  std::string db_;
  testing::TempDir tmp_;
  testing::MainLoopQueue loop_;
  SqlService sql_{tmp_.path(), loop_.dispatcher()};
};

TEST_F(SqlHistoryTest, ABatchStepIsUndoneAndRedoneWithEveryRowExactlyAsItWas) {
  const json before = rows();
  auto done = batch(json::array({statement("INSERT INTO transactions (payee, amount) VALUES (?, ?)", {"Café", 3.2}),
                                 statement("UPDATE transactions SET category_id = 7, amount = 60 WHERE id = 2"),
                                 statement("DELETE FROM transactions WHERE id = 3")}),
                    SqlHistory::Step{"t-1", "assign 1 transaction to Groceries", Kind::kPage});
  ASSERT_TRUE(done.ok()) << done.error();
  const json after = rows();
  ASSERT_NE(after, before);
  EXPECT_EQ(history(), json::parse(R"({"undo": {"label": "assign 1 transaction to Groceries", "kind": "page"},
                                       "redo": null})"));

  EXPECT_EQ(undo().value(), json::parse(R"({"outcome": "undone", "label": "assign 1 transaction to Groceries",
                                            "kind": "page"})"));
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(history(), json::parse(R"({"undo": null, "redo": {"label": "assign 1 transaction to Groceries",
                                       "kind": "page"}})"));
  EXPECT_EQ(undo().value(), kEmpty);

  EXPECT_EQ(redo().value()["outcome"], "redone");
  EXPECT_EQ(rows(), after) << "the inserted row comes back with its own id";
  EXPECT_EQ(redo().value(), kEmpty);
  EXPECT_EQ(steps(), json::parse(R"([["t-1", "page", 0]])")) << "neither apply was recorded as a step";
}

TEST_F(SqlHistoryTest, CallsWithOneTokenBecomeOneStep) {
  const json before = rows();
  write_step("t-1", "UPDATE transactions SET category_id = 1 WHERE id = 1");
  write_step("t-1", "UPDATE transactions SET category_id = 2 WHERE id IN (1, 2)");
  auto inserted =
      batch(json::array({statement("INSERT INTO transactions (payee, amount) VALUES ('Fuel', 40)")}), step("t-1"));
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  ASSERT_EQ(steps(), json::parse(R"([["t-1", "page", 0]])"));

  ASSERT_EQ(undo().value(), done_as("undone", "t-1"));
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(history(), (json{{"undo", nullptr}, {"redo", next("t-1")}}));

  // Calls that together change nothing leave no step.
  write_step("t-2", "INSERT INTO transactions (id, payee, amount) VALUES (50, 'Gone', 1)");
  write_step("t-2", "DELETE FROM transactions WHERE id = 50");
  EXPECT_EQ(history()["undo"], nullptr);
}

TEST_F(SqlHistoryTest, APageStepDropsTheRedoBranchWhileASyncStepGoesBelowIt) {
  struct Case {
    Kind kind;
    json steps_after;
    json history_after;
  };
  const Case cases[] = {
      {Kind::kPage, json::parse(R"([["a", "page", 0], ["c", "page", 0]])"), {{"undo", next("c")}, {"redo", nullptr}}},
      {Kind::kSync,
       json::parse(R"([["a", "page", 0], ["c", "sync", 0], ["b", "page", 1]])"),
       {{"undo", next("c", "sync")}, {"redo", next("b")}}},
  };
  int store = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps_after.dump());
    open_store("sqlite:branch-" + std::to_string(store++) + ".db");
    write_step("a", "UPDATE transactions SET category_id = 1 WHERE id = 1");
    write_step("b", "UPDATE transactions SET category_id = 2 WHERE id = 2");
    ASSERT_EQ(undo().value(), done_as("undone", "b"));
    // A sync's pages arrive as several calls of one token.
    write_step("c", "UPDATE transactions SET amount = 5 WHERE id = 3", c.kind);
    write_step("c", "INSERT INTO transactions (payee, amount) VALUES ('Bank fee', 2)", c.kind);
    EXPECT_EQ(steps(), c.steps_after);
    EXPECT_EQ(history(), c.history_after);
  }
  // The sync's store: the redo still applies over the sync, then both undo in turn.
  ASSERT_EQ(redo().value(), done_as("redone", "b"));
  EXPECT_EQ(rows()[1]["category_id"], 2);
  EXPECT_EQ(undo().value(), done_as("undone", "b"));
  EXPECT_EQ(undo().value(), done_as("undone", "c", "sync"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM transactions"), json::parse(R"([{"n": 3}])"));
}

TEST_F(SqlHistoryTest, ARedoOverRowsASyncChangedSinceIsRefusedAndLeavesEveryRowAsItWas) {
  write_step("older", "UPDATE transactions SET category_id = 9 WHERE id = 3");
  write_step("edit", "UPDATE transactions SET amount = 10 WHERE id IN (1, 2)");
  write_step("later", "UPDATE transactions SET category_id = 8 WHERE id = 1");
  ASSERT_EQ(undo().value(), done_as("undone", "later"));
  ASSERT_EQ(undo().value(), done_as("undone", "edit"));
  write_step("sync", "UPDATE transactions SET amount = 7 WHERE id = 2", Kind::kSync);
  const json before = rows();

  EXPECT_EQ(redo().value(), json::parse(R"({"outcome": "refused", "label": "label edit", "kind": "page",
                                            "table": "transactions", "changedBySync": true})"));
  EXPECT_EQ(rows(), before) << "row 1, which did not conflict, is not redone either";
  // The step undone after it was made on top of it, and goes with it.
  EXPECT_EQ(steps(), json::parse(R"([["older", "page", 0], ["sync", "sync", 0]])"));
  EXPECT_EQ(history(), (json{{"undo", next("sync", "sync")}, {"redo", nullptr}}));
}

// Whatever kind of conflict a step meets, nothing of it is applied, the step
// goes, and the steps below it stay.
TEST_F(SqlHistoryTest, AStepThatNoLongerAppliesIsRefusedWholeAndDropped) {
  struct Case {
    const char* conflict;
    const char* step;
    bool redo;  // undo the step first, then redo it
    const char* meanwhile;
  };
  const Case cases[] = {
      {"data", "UPDATE transactions SET category_id = 4 WHERE id IN (1, 2, 3)", false,
       "UPDATE transactions SET category_id = 5 WHERE id = 2"},
      {"not found", "UPDATE transactions SET category_id = 4 WHERE id IN (1, 2, 3)", false,
       "DELETE FROM transactions WHERE id = 2"},
      {"conflict", "DELETE FROM transactions", false,
       "INSERT INTO transactions (id, payee, amount) VALUES (3, 'X', 1)"},
      {"constraint", "DELETE FROM transactions", false,
       "INSERT INTO transactions (id, payee, amount, reference) VALUES (9, 'X', 1, 'r2')"},
      {"conflict on redo", "INSERT INTO transactions (id, payee, amount) VALUES (10, 'A', 1), (11, 'B', 2)", true,
       "INSERT INTO transactions (id, payee, amount) VALUES (11, 'C', 3)"},
  };
  int store = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conflict);
    open_store("sqlite:conflict-" + std::to_string(store++) + ".db");
    write_step("older", "INSERT INTO transactions (id, payee, amount) VALUES (20, 'Older', 1)");
    write_step("step", c.step);
    if (c.redo) {
      ASSERT_EQ(undo().value(), done_as("undone", "step"));
    }
    // A write without a step, such as an edit made before undo existed.
    ASSERT_TRUE(execute(c.meanwhile).ok());
    const json before = rows();

    auto refused = c.redo ? redo() : undo();
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(refused.value(), json::parse(R"({"outcome": "refused", "label": "label step", "kind": "page",
                                               "table": "transactions", "changedBySync": false})"));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(history(), (json{{"undo", next("older")}, {"redo", nullptr}}));
  }
}

TEST_F(SqlHistoryTest, TheHistoryKeepsItsNewest200StepsAnd64MiBOfChangesets) {
  for (int i = 1; i <= 205; ++i) {
    write_step("t" + std::to_string(i), "UPDATE transactions SET amount = " + std::to_string(i) + " WHERE id = 1");
  }
  const std::string oldest_and_count =
      "SELECT (SELECT token FROM undo_steps ORDER BY position LIMIT 1) AS oldest, count(*) AS n FROM undo_steps";
  EXPECT_EQ(select(oldest_and_count), json::parse(R"([{"oldest": "t6", "n": 200}])"));
  EXPECT_EQ(history()["undo"], next("t205"));

  // Two steps of 33 MiB each: the oldest go first, the one just written stays.
  const std::string big = "INSERT INTO transactions (payee, amount, note) VALUES ('Scan', 0, zeroblob(33 * 1048576))";
  write_step("big-1", big);
  EXPECT_EQ(select(oldest_and_count), json::parse(R"([{"oldest": "t7", "n": 200}])"));
  write_step("big-2", big);
  EXPECT_EQ(select(oldest_and_count), json::parse(R"([{"oldest": "big-2", "n": 1}])"));
}

TEST_F(SqlHistoryTest, AStepThatChangesNothingRecordsNothingAndKeepsTheRedoBranch) {
  write_step("kept", "UPDATE transactions SET category_id = 3 WHERE id = 1");
  ASSERT_EQ(undo().value(), done_as("undone", "kept"));
  const char* unchanged[] = {
      "UPDATE transactions SET amount = 1 WHERE 0",
      "UPDATE transactions SET amount = amount",
      "SELECT count(*) FROM transactions",
      "INSERT INTO transactions (id, payee, amount) VALUES (40, 'x', 1); DELETE FROM transactions WHERE id = 40",
  };
  for (const char* text : unchanged) {
    auto done = execute(text, json::array(), step("empty"));
    ASSERT_TRUE(done.ok()) << text << ": " << done.error();
    EXPECT_EQ(steps(), json::parse(R"([["kept", "page", 1]])")) << text;
  }
}

TEST_F(SqlHistoryTest, AStepAnswersThePagesOwnCountsAndInsertId) {
  // undo_steps' first id is 1; the page's row is the fourth transaction.
  auto inserted = execute("INSERT INTO transactions (payee, amount) VALUES (?, ?)", {"Fuel", 40}, step("t-1"));
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(inserted.value(), json::parse(R"({"rowsAffected": 1, "lastInsertId": 4})"));
  // Sequential calls share one connection, which still reports the page's last row.
  EXPECT_EQ(execute("UPDATE transactions SET amount = 1 WHERE id = 1").value()["lastInsertId"], 4);

  auto listed = batch(json::array({statement("UPDATE transactions SET category_id = 1"),
                                   statement("INSERT INTO transactions (payee, amount) VALUES ('Tea', 2)")}),
                      step("t-2"));
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value(), json::parse(R"([{"rowsAffected": 4, "lastInsertId": 4},
                                            {"rowsAffected": 1, "lastInsertId": 5}])"));
}

// A derived table (named *_cache) that triggers clear on every change: a step
// records none of its rows, so undo and redo leave it to the triggers.
TEST_F(SqlHistoryTest, TablesNamedCacheAreNotRecordedAndTheirTriggersRunOnUndo) {
  ASSERT_TRUE(execute("CREATE TABLE totals_cache (id INTEGER PRIMARY KEY, total REAL NOT NULL)").ok());
  ASSERT_TRUE(execute("CREATE TRIGGER totals_cache_on_change AFTER UPDATE ON transactions "
                      "BEGIN DELETE FROM totals_cache; END")
                  .ok());
  const auto fill_cache = [&] {
    ASSERT_TRUE(execute("INSERT INTO totals_cache (id, total) SELECT 1, sum(amount) FROM transactions").ok());
  };
  const auto cache = [&] { return select("SELECT id, total FROM totals_cache"); };
  fill_cache();
  const json before = rows();

  write_step("t-1", "UPDATE transactions SET amount = 5 WHERE id = 1");
  EXPECT_EQ(cache(), json::array()) << "the trigger cleared the cache in the step's own transaction";
  fill_cache();
  const json filled = cache();

  ASSERT_EQ(undo().value(), done_as("undone", "t-1")) << "the cache's rows do not stand in the way";
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(cache(), json::array()) << "the apply fired the trigger, and brought back no cache row";
  fill_cache();
  ASSERT_EQ(redo().value(), done_as("redone", "t-1"));
  EXPECT_EQ(cache(), json::array());
  EXPECT_NE(filled, json::array());
}

TEST_F(SqlHistoryTest, AStoreWithoutTheHistoryTableRefusesStepsAndHasNothingToUndo) {
  open_store("sqlite:no-history.db", false);
  const json before = rows();
  const std::string refused = "cannot record \"label t-1\" for undo: the store has no undo_steps table";
  EXPECT_EQ(error_of(execute("DELETE FROM transactions", json::array(), step("t-1"))), refused);
  EXPECT_EQ(error_of(batch(json::array({statement("DELETE FROM transactions WHERE id = 1"),
                                        statement("UPDATE transactions SET amount = 0")}),
                           step("t-1"))),
            refused);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(undo().value(), kEmpty);
  EXPECT_EQ(redo().value(), kEmpty);
  EXPECT_EQ(history(), (json{{"undo", nullptr}, {"redo", nullptr}}));
  EXPECT_TRUE(execute("DELETE FROM transactions WHERE id = 1").ok()) << "calls without a step work as before";
}

TEST_F(SqlHistoryTest, AFailingStatementRollsBackTheWholeStep) {
  const json before = rows();
  auto failed = batch(json::array({statement("DELETE FROM transactions WHERE id = 1"),
                                   statement("INSERT INTO transactions (payee, amount) VALUES (NULL, 1)")}),
                      step("t-1"));
  EXPECT_EQ(error_of(failed), "NOT NULL constraint failed: transactions.payee");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(steps(), json::array());
  // Every connection is back in autocommit mode.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(execute("INSERT INTO transactions (payee, amount) VALUES ('x', 1)").ok());
}

}  // namespace
}  // namespace tallyfern
