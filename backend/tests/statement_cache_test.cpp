#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/database.h"
#include "storage/sqlite_connection.h"

namespace tallyfern::backend {
namespace {

class StatementCache : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tallyfern-statement-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// A statement comes back reset with its values cleared; a query run while the
// same query still steps gets a statement of its own instead of resetting it.
TEST_F(StatementCache, ReusedStatementsStartAfreshAndNestedOnesDoNotDisturbTheOuter) {
  SqliteConnection db(dir_ / "test.db");
  db.exec("CREATE TABLE t (n INTEGER)");
  for (int n = 1; n <= 3; ++n) db.query("INSERT INTO t (n) VALUES (?)", n).run();

  constexpr const char* kSql = "SELECT n FROM t WHERE ?1 IS NULL OR n = ?1 ORDER BY n";
  {
    auto first = db.query(kSql, 2);
    ASSERT_TRUE(first.step());
    EXPECT_EQ(first.int64(0), 2);
  }
  std::vector<std::int64_t> outer;
  std::vector<std::int64_t> inner;
  auto rows = db.query(kSql, nullptr);
  while (rows.step()) {
    outer.push_back(rows.int64(0));
    auto nested = db.query(kSql, rows.int64(0));
    ASSERT_TRUE(nested.step());
    inner.push_back(nested.int64(0));
  }
  EXPECT_EQ(outer, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(inner, outer);

  // A failed statement inside a transaction leaves the cache usable.
  EXPECT_THROW(db.transaction([&] {
    db.query("INSERT INTO t (n) VALUES (?)", 4).run();
    db.query("INSERT INTO missing (n) VALUES (1)").run();
  }),
               DatabaseError);
  auto count = db.query("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int64(0), 3);
}

TEST_F(StatementCache, DatabaseCheckpointsItsLogOnItsOwnThread) {
  const auto file = dir_ / "test.db";
  {
    Database database(file);
    database.with([](Connection& db) {
      db.exec("CREATE TABLE t (text TEXT)");
      // Enough commits to fill SQLite's checkpoint threshold several times.
      for (int i = 0; i < 3000; ++i) db.query("INSERT INTO t (text) VALUES (?)", std::string(512, 'x')).run();
    });
  }
  SqliteConnection reopened(file);
  auto count = reopened.query("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int64(0), 3000);
}

}  // namespace
}  // namespace tallyfern::backend
