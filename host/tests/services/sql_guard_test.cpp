#include "services/sql_guard.h"

#include <gtest/gtest.h>

#include "main_loop_queue.h"
#include "services/sql_service.h"
#include "temp_dir.h"
#include "undo_steps_schema.h"

namespace tallyfern {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Folds success and failure into one string, so a statement that wrongly succeeds fails the
// comparison and prints its answer.
std::string error_of(const Result<json>& result) {
  return result.ok() ? "(ok) " + result.value().dump() : result.error();
}

// What page SQL may not do: leave the file scope, hold a transaction open on
// a pooled connection, trust a foreign schema, or run for ever.
class SqlGuardTest : public ::testing::Test {
 protected:
  SqlGuardTest() {
    EXPECT_TRUE(loop_.await<std::string>([&](auto done) { sql_.load(kDb, done); }).ok());
    EXPECT_TRUE(execute("CREATE TABLE t(x)").ok());
    EXPECT_TRUE(execute("INSERT INTO t VALUES (1)").ok());
  }

  Result<json> execute(const std::string& text, json values = json::array()) {
    return loop_.await<json>([&](auto done) { sql_.execute(kDb, text, values, done); });
  }
  Result<json> select(const std::string& text, json values = json::array()) {
    return loop_.await<json>([&](auto done) { sql_.select(kDb, text, values, done); });
  }

  static constexpr char kDb[] = "sqlite:guarded.db";
  // Short, so that the runaway test ends quickly, but every ordinary statement of the fixture has
  // to finish within it too.
  static constexpr auto kTimeLimit = std::chrono::milliseconds(300);
  testing::TempDir tmp_;
  // Both paths derive from tmp_, so they must be declared after it, and the service that uses
  // data_dir_ after them.
  const fs::path data_dir_ = tmp_.path() / "data";
  const fs::path outside_ = tmp_.path() / "outside.db";
  testing::MainLoopQueue loop_;
  SqlService sql_{data_dir_, loop_.dispatcher(), 2, {data_dir_}, kTimeLimit};
};

TEST_F(SqlGuardTest, AttachDetachAndVacuumIntoOutsideTheFileScopeAreRefusedAndWriteNothing) {
  // With sub present, data/sub/../../outside.db really resolves to outside_, so the refusal cannot
  // be put down to a missing directory.
  fs::create_directories(data_dir_ / "sub");
  // SQLite words a refusal while preparing and one while running differently.
  const std::string refused = "not authorized";
  // VACUUM INTO opens its target only when it runs, so even the literal path in the last row gets
  // the running form.
  const std::string target_refused = "authorization denied";
  // ATTACH is refused wherever the file lies, even inside the data directory. VACUUM INTO is
  // refused for paths that climb out, and also for relative, file: and empty targets.
  const std::tuple<const char*, json, std::string> cases[] = {
      {"ATTACH ? AS other", json::array({outside_.string()}), refused},
      {"ATTACH ? AS other", json::array({(data_dir_ / "inside.db").string()}), refused},
      {"ATTACH 'inside.db' AS other", json::array(), refused},
      {"DETACH main", json::array(), refused},
      {"VACUUM INTO ?", json::array({outside_.string()}), target_refused},
      {"VACUUM INTO ?", json::array({(data_dir_ / "sub/../../outside.db").string()}), target_refused},
      {"VACUUM INTO ?", json::array({"relative.db"}), target_refused},
      {"VACUUM INTO ?", json::array({"file:" + outside_.string()}), target_refused},
      {"VACUUM INTO ?", json::array({""}), target_refused},
      {"VACUUM INTO '/tmp/../tmp/tallyfern-guard-escape.db'", json::array(), target_refused},
  };
  for (const auto& [text, values, message] : cases) {
    EXPECT_EQ(error_of(execute(text, values)), message) << text << " " << values.dump();
    EXPECT_EQ(error_of(select(text, values)), message) << text << " " << values.dump();
  }
  EXPECT_FALSE(fs::exists(outside_));
  // The literal target /tmp/../tmp/ collapses to /tmp/, so this is where the file would have
  // appeared.
  EXPECT_FALSE(fs::exists("/tmp/tallyfern-guard-escape.db"));
  EXPECT_FALSE(fs::exists(data_dir_ / "inside.db"));
  EXPECT_EQ(select("SELECT x FROM t").value(), json::parse(R"([{"x": 1}])")) << "the store is still usable";
}

TEST_F(SqlGuardTest, VacuumIntoInsideTheDataDirectoryMakesACompleteCopy) {
  const fs::path copy = data_dir_ / "export-1.db";
  ASSERT_TRUE(execute("VACUUM INTO ?", json::array({copy.string()})).ok());
  // The copy lies in the data directory, so the service can load it by name as a database of its
  // own and read the row back.
  ASSERT_TRUE(loop_.await<std::string>([&](auto done) { sql_.load("sqlite:export-1.db", done); }).ok());
  auto rows = loop_.await<json>([&](auto done) { sql_.select("sqlite:export-1.db", "SELECT x FROM t", {}, done); });
  EXPECT_EQ(rows.value(), json::parse(R"([{"x": 1}])"));
}

TEST_F(SqlGuardTest, TransactionControlIsRefusedAndLeavesNoConnectionHoldingTheWriteLock) {
  // Lower case and trailing words must not matter. The last text puts BEGIN behind an ordinary
  // insert, so checking only the first statement would miss it.
  for (const char* text : {"BEGIN", "BEGIN IMMEDIATE", "begin exclusive transaction", "SAVEPOINT s", "RELEASE s",
                           "COMMIT", "ROLLBACK", "END", "INSERT INTO t VALUES (2); BEGIN"}) {
    EXPECT_EQ(error_of(execute(text)), "not authorized") << text;
    EXPECT_EQ(error_of(select(text)), "not authorized") << text;
  }
  // With a lock held by any pooled connection, these writes would wait out
  // the busy timeout and fail.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(execute("UPDATE t SET x = x").ok());
}

TEST_F(SqlGuardTest, ConnectionsAreDefensiveAndNeverTrustTheSchema) {
  EXPECT_EQ(select("PRAGMA trusted_schema").value(), json::parse(R"([{"trusted_schema": 0}])"));
  // Reading the setting is allowed, but changing it is not, so a page cannot switch trust back on.
  EXPECT_EQ(error_of(execute("PRAGMA trusted_schema = ON")), "not authorized");
  ASSERT_TRUE(execute("PRAGMA writable_schema = ON").ok());
  EXPECT_NE(error_of(execute("UPDATE sqlite_master SET sql = 'CREATE TABLE t(y)' WHERE name = 't'")), "(ok) ")
      << "defensive mode keeps the schema table read-only";
  EXPECT_EQ(select("SELECT sql FROM sqlite_master WHERE name = 't'").value(),
            json::parse(R"j([{"sql": "CREATE TABLE t(x)"}])j"));
}

TEST_F(SqlGuardTest, ARunawayStatementIsInterruptedAndTheConnectionServesTheNextCall) {
  // The recursion has no end condition and count(*) yields its row only after the last input row,
  // so nothing but the time limit can stop it.
  const char* runaway = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c";
  EXPECT_EQ(error_of(select(runaway)), "interrupted");
  // The same query inside a CREATE TABLE covers a write that is interrupted through execute.
  EXPECT_EQ(error_of(execute(std::string("CREATE TABLE r AS ") + runaway)), "interrupted");
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value(), json::parse(R"([{"n": 1}])"));
}

TEST_F(SqlGuardTest, ACallWithAnUndoStepIsGuardedAlikeAndRecordsNothingWhenStopped) {
  ASSERT_TRUE(execute(testing::kUndoStepsSchema).ok());
  const std::pair<const char*, std::string> cases[] = {
      {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) INSERT INTO t SELECT n FROM c", "interrupted"},
      // The page cannot end the transaction that holds its step.
      {"INSERT INTO t VALUES (2); COMMIT", "not authorized"},
  };
  for (const auto& [text, message] : cases) {
    auto done = loop_.await<json>([&](auto answer) {
      sql_.execute(kDb, text, json::array(), SqlHistory::Step{"t-1", "guarded"}, answer);
    });
    EXPECT_EQ(error_of(done), message) << text;
  }
  EXPECT_EQ(select("SELECT (SELECT count(*) FROM t) AS rows, (SELECT count(*) FROM undo_steps) AS steps").value(),
            json::parse(R"([{"rows": 1, "steps": 0}])"));
}

}  // namespace
}  // namespace tallyfern
