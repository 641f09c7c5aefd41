/*
 * Runs SqlService::batch on a temporary SQLite file and checks statement order, the counts
 * answered for each statement, and that a failure undoes the whole list. The fixture loads the
 * database and seeds two rows, then its helpers turn each asynchronous call into a blocking one
 * through the MainLoopQueue. Tests compare the answers and, where rows may change, the table as
 * amounts() reads it.
 */
#include <gtest/gtest.h>

#include "main_loop_queue.h"
#include "services/sql_service.h"
#include "temp_dir.h"

namespace tallyfern {
namespace {

using nlohmann::json;

// The batch command: a list of statements that commit together or not at all.
class SqlBatchTest : public ::testing::Test {
 protected:
  SqlBatchTest() {
    // The load comes first because the service refuses statements for a database that is not
    // loaded. EXPECT is used since ASSERT cannot return from a constructor.
    EXPECT_TRUE(loop_.await<std::string>([&](auto done) { sql_.load(kDb, done); }).ok());
    EXPECT_TRUE(execute("CREATE TABLE parts(id INTEGER PRIMARY KEY, owner INTEGER, amount REAL NOT NULL)").ok());
    EXPECT_TRUE(execute("INSERT INTO parts(owner, amount) VALUES (1, 60), (1, 40)").ok());
  }

  Result<json> execute(const std::string& text, json values = json::array()) {
    return loop_.await<json>([&](auto done) { sql_.execute(kDb, text, values, done); });
  }
  Result<json> batch(json statements) {
    return loop_.await<json>([&](auto done) { sql_.batch(kDb, statements, done); });
  }
  json amounts() {
    return loop_.await<json>([&](auto done) { sql_.select(kDb, "SELECT amount FROM parts ORDER BY id", {}, done); })
        .value();
  }
  static json statement(const std::string& query, json values = json::array()) {
    return {{"query", query}, {"values", values}};
  }

  static constexpr char kDb[] = "sqlite:batch.db";
  // Members are destroyed in reverse order: the service stops first, while the queue its workers
  // post to and the directory holding its file still exist.
  testing::TempDir tmp_;
  testing::MainLoopQueue loop_;
  SqlService sql_{tmp_.path(), loop_.dispatcher()};
};

TEST_F(SqlBatchTest, RunsEveryStatementInOrderAndAnswersEachOnesCounts) {
  // The delete removes both seed rows, hence 2 rows affected. The inserts then take consecutive
  // ids, so the third answer's id is the second's plus one.
  auto done = batch(json::array({statement("DELETE FROM parts WHERE owner = ?", {1}),
                                 statement("INSERT INTO parts(owner, amount) VALUES (?, ?)", {1, 70.5}),
                                 statement("INSERT INTO parts(owner, amount) VALUES (?, ?)", {1, 29.5})}));
  ASSERT_TRUE(done.ok()) << done.error();
  ASSERT_EQ(done.value().size(), 3u);
  EXPECT_EQ(done.value()[0]["rowsAffected"], 2);
  EXPECT_EQ(done.value()[2]["lastInsertId"].get<int>(), done.value()[1]["lastInsertId"].get<int>() + 1);
  EXPECT_EQ(amounts(), json::parse(R"([{"amount": 70.5}, {"amount": 29.5}])"));
}

TEST_F(SqlBatchTest, AFailureAnywhereLeavesTheStoreAsItWasAndTheConnectionUsable) {
  const json before = amounts();
  // Each list starts by deleting every row, so a missing rollback would show in amounts(). The
  // COMMIT case matters because, if accepted, it would make that delete permanent halfway through.
  const json failing[] = {
      // fails at the last statement, after a delete and an insert succeeded
      json::array({statement("DELETE FROM parts"), statement("INSERT INTO parts(owner, amount) VALUES (2, 5)"),
                   statement("INSERT INTO parts(owner, amount) VALUES (?, ?)", {2, nullptr})}),
      json::array({statement("DELETE FROM parts"), statement("INSERT INTO missing_table VALUES (1)")}),
      json::array({statement("DELETE FROM parts"), statement("COMMIT")}),
  };
  for (const json& statements : failing) {
    auto done = batch(statements);
    EXPECT_FALSE(done.ok()) << statements.dump();
    EXPECT_EQ(amounts(), before) << statements.dump();
  }
  // SQLite's own text must reach the caller; it comes from the null bound to the NOT NULL amount
  // column.
  EXPECT_NE(batch(failing[0]).error().find("NOT NULL constraint failed"), std::string::npos);

  // Every connection of the pool is back in autocommit mode: later writes commit.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(execute("INSERT INTO parts(owner, amount) VALUES (3, 1)").ok());
  // The two seed rows plus eight inserts give 10. A row written inside a transaction left open
  // would be invisible to reads on other connections.
  EXPECT_EQ(amounts().size(), before.size() + 8);
}

TEST_F(SqlBatchTest, AnEmptyBatchCommitsNothingAndAnswersAnEmptyList) {
  auto done = batch(json::array());
  ASSERT_TRUE(done.ok()) << done.error();
  // An empty JSON array differs from null, so the caller can iterate over the answer in this case
  // too.
  EXPECT_EQ(done.value(), json::array());
}

}  // namespace
}  // namespace tallyfern
