#include "services/sql_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "main_loop_queue.h"
#include "services/sql_backup.h"
#include "temp_dir.h"

namespace tallyfern {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Marks a success with a prefix, so comparing with an expected message also fails, and shows the
// rows, when the call went through.
std::string error_of(const Result<json>& result) {
  return result.ok() ? "(ok) " + result.value().dump() : result.error();
}

class SqlServiceTest : public ::testing::Test {
 protected:
  // Each test starts with kDb loaded but without tables, in a temporary directory of its own.
  SqlServiceTest() { EXPECT_TRUE(load(kDb).ok()); }

  Result<std::string> load(const std::string& db) {
    return loop_.await<std::string>([&](auto done) { sql_.load(db, done); });
  }
  Result<json> select(const std::string& text, json values = json::array(), const std::string& db = kDb) {
    return loop_.await<json>([&](auto done) { sql_.select(db, text, values, done); });
  }
  Result<json> execute(const std::string& text, json values = json::array(), const std::string& db = kDb) {
    return loop_.await<json>([&](auto done) { sql_.execute(db, text, values, done); });
  }
  Result<std::string> snapshot(const std::string& name) {
    return loop_.await<std::string>([&](auto done) { sql_.snapshot(kDb, name, done); });
  }
  Result<json> backup(const std::string& name, const std::string& db = kDb) {
    return loop_.await<json>([&](auto done) { sql_.backup(db, name, done); });
  }
  Result<json> backups() {
    return loop_.await<json>([&](auto done) { sql_.backups(done); });
  }
  Result<bool> close(std::optional<std::string> db) {
    return loop_.await<bool>([&](auto done) { sql_.close(db, done); });
  }

  static constexpr char kDb[] = "sqlite:tallyfern.db";
  testing::TempDir tmp_;
  // Neither share nor the directory below it exists beforehand, so loading has to create both
  // levels.
  const fs::path data_dir_ = tmp_.path() / "share/com.tallyfern.app";
  // Declared before the service so that it outlives it: workers may still post answers while the
  // service shuts down.
  testing::MainLoopQueue loop_;
  SqlService sql_{data_dir_, loop_.dispatcher()};
};

TEST_F(SqlServiceTest, LoadingCreatesTheDataDirectoryAndANewFileInWriteAheadLogMode) {
  ASSERT_TRUE(fs::exists(data_dir_ / "tallyfern.db"));
  EXPECT_EQ(select("PRAGMA journal_mode").value(), json::parse(R"([{"journal_mode": "wal"}])"));
  // The file format's read and write versions (bytes 18 and 19) are 2 in WAL mode.
  ASSERT_TRUE(execute("CREATE TABLE t(x)").ok());
  std::ifstream file(data_dir_ / "tallyfern.db", std::ios::binary);
  // Twenty bytes reach just to index 19. The zeroes make a short read fail the checks below
  // instead of comparing garbage.
  char header[20] = {};
  file.read(header, sizeof header);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
}

TEST_F(SqlServiceTest, RefusesDatabaseNamesOutsideTheDataDirectory) {
  // In turn: no sqlite: prefix, no file name, a climb out of the directory, a climb hidden behind
  // a subdirectory, and an absolute path.
  for (const char* db : {"tallyfern.db", "sqlite:", "sqlite:../escape.db", "sqlite:sub/../../escape.db",
                         "sqlite:/tmp/tallyfern-absolute.db"}) {
    auto loaded = load(db);
    ASSERT_FALSE(loaded.ok()) << db;
    // rfind at position 0 tests only the start of the message, leaving the wording after the name
    // open.
    EXPECT_EQ(loaded.error().rfind(std::string("invalid database name ") + db, 0), 0u) << loaded.error();
  }
  // Both climbing names would land here, one level above share/com.tallyfern.app.
  EXPECT_FALSE(fs::exists(tmp_.path() / "share/escape.db"));
  EXPECT_FALSE(fs::exists("/tmp/tallyfern-absolute.db"));
}

TEST_F(SqlServiceTest, ValuesRoundTripAsIntegerRealTextBlobAndNull) {
  // The column has no declared type, so SQLite converts nothing on storing and typeof() shows how
  // the value was bound.
  ASSERT_TRUE(execute("CREATE TABLE v(x)").ok());
  struct Case {
    json bound;
    const char* type;
    json read_back;
  };
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A detour through a
  // double would bring it back as 9007199254740992.
  const Case cases[] = {
      {42, "integer", 42},        {-7, "integer", -7},       {9007199254740993, "integer", 9007199254740993},
      {1.5, "real", 1.5},         {json(2.0), "integer", 2},  // page numbers are doubles; whole ones are integers
      {"héllo", "text", "héllo"}, {"", "text", ""},          {nullptr, "null", nullptr},
      {true, "integer", 1},       {false, "integer", 0},
  };
  for (const Case& c : cases) {
    auto inserted = execute("INSERT INTO v(x) VALUES (?)", json::array({c.bound}));
    ASSERT_TRUE(inserted.ok()) << inserted.error();
    // The id answered by the insert picks out exactly this case's row, as the table keeps those of
    // earlier cases.
    auto rows =
        select("SELECT x, typeof(x) AS type FROM v WHERE rowid = ?", json::array({inserted.value()["lastInsertId"]}));
    ASSERT_TRUE(rows.ok()) << rows.error();
    // The JSON library treats 2 and 2.0 as equal, so it is the type column that proves a whole
    // double was stored as an integer.
    EXPECT_EQ(rows.value(), json::array({{{"x", c.read_back}, {"type", c.type}}})) << c.bound.dump();
  }
  // A blob comes back as an array of byte values: 00, FF and 10 in hexadecimal become 0, 255 and
  // 16.
  EXPECT_EQ(select("SELECT X'00FF10' AS b, 0.25 AS r").value(), json::parse(R"([{"b": [0, 255, 16], "r": 0.25}])"));
  EXPECT_EQ(select("SELECT ? AS a, ? AS b", json::array({1})).value(), json::parse(R"([{"a": 1, "b": null}])"))
      << "a missing value binds as NULL";
}

TEST_F(SqlServiceTest, AnswersArriveThroughTheDispatcherOnItsThread) {
  std::thread::id answered_on;
  ASSERT_TRUE(loop_
                  .await<json>([&](auto done) {
                    // Wraps the callback to note its thread before passing the rows on. A default
                    // thread id matches no running thread, so the comparison cannot succeed by
                    // accident.
                    sql_.select(kDb, "SELECT 1", json::array(), [&, done](Result<json> rows) {
                      answered_on = std::this_thread::get_id();
                      done(std::move(rows));
                    });
                  })
                  .ok());
  EXPECT_EQ(answered_on, std::this_thread::get_id());
}

TEST_F(SqlServiceTest, EachExecuteReportsItsOwnLastInsertIdWhileInsertsRunConcurrentlyOnThePool) {
  ASSERT_TRUE(execute("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER)").ok());
  constexpr int kInserts = 64;
  // Needs no lock: the callbacks run inside run_until, on the test thread.
  std::map<int, Result<json>> answers;
  // All 64 calls are handed over before any answer is taken, so inserts can overlap on different
  // connections.
  for (int n = 0; n < kInserts; ++n) {
    sql_.execute(kDb, "INSERT INTO t(n) VALUES (?)", json::array({n}),
                 [&answers, n](Result<json> answer) { answers.emplace(n, std::move(answer)); });
  }
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == kInserts; }));

  auto rows = select("SELECT id, n FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::map<std::int64_t, int> n_by_id;
  for (const json& row : rows.value()) n_by_id[row["id"].get<std::int64_t>()] = row["n"].get<int>();
  ASSERT_EQ(n_by_id.size(), static_cast<std::size_t>(kInserts));
  for (const auto& [n, answer] : answers) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value()["rowsAffected"], 1);
    // The row found under the answered id must hold the n of that very call. An id taken from
    // another connection's insert would lead to a different n.
    EXPECT_EQ(n_by_id[answer.value()["lastInsertId"].get<std::int64_t>()], n);
  }
}

// The first answer blocks its worker until the others have answered, which
// they can only do on other workers with other connections.
TEST(SqlServicePool, RunsStatementsOnSeveralWorkersAtOnce) {
  testing::TempDir tmp;
  std::mutex mutex;
  std::condition_variable answered_cv;
  // Atomic because the test thread sets it while workers read it in the dispatcher. The next two
  // variables are guarded by the mutex instead.
  std::atomic<bool> armed = false;
  bool first_taken = false;
  int answered = 0;
  bool others_answered_meanwhile = false;
  Dispatcher blocking_first = [&](std::function<void()> completion) {
    // Read once: the load's own answer may still be here when the test arms,
    // and must not count as one of the selects.
    const bool counting = armed;
    bool first = false;
    if (counting) {
      std::unique_lock lock(mutex);
      // exchange returns the old value, so only the first counted caller sees false and becomes
      // the one that blocks.
      first = !std::exchange(first_taken, true);
      if (first) {
        // Waiting releases the mutex, which lets the others count themselves. The timeout turns a
        // pool that runs one call at a time into a failed expectation instead of a hang.
        others_answered_meanwhile = answered_cv.wait_for(lock, std::chrono::seconds(30), [&] {
          // The blocked call is not in the count, hence the plus one: with a pool of 4 the wait
          // ends when answered reaches 3.
          return answered + 1 == static_cast<int>(SqlService::kDefaultPoolSize);
        });
      }
    }
    // Runs without the mutex, which was released at the end of the block above.
    completion();
    if (counting && !first) {
      std::lock_guard lock(mutex);
      ++answered;
      answered_cv.notify_all();
    }
  };
  {
    SqlService sql(tmp.path(), blocking_first);
    std::promise<bool> loaded;
    sql.load("sqlite:pool.db", [&](Result<std::string> result) { loaded.set_value(result.ok()); });
    // The test arms only after the load has answered, since the selects need the database.
    ASSERT_TRUE(loaded.get_future().get());
    armed = true;
    // As many calls as workers: the first occupies one, leaving the others to be served by the
    // rest of the pool.
    for (std::size_t i = 0; i < SqlService::kDefaultPoolSize; ++i) {
      sql.select("sqlite:pool.db", "SELECT count(*) FROM sqlite_master", json::array(), [](Result<json>) {});
    }
  }  // the destructor waits for every call
  // Read without the mutex, as no worker is left to write it once the service is destroyed.
  EXPECT_TRUE(others_answered_meanwhile);
}

TEST_F(SqlServiceTest, ExecuteReportsRowsAffectedOfItsOwnStatementsAndRunsEveryStatementOfAScript) {
  ASSERT_TRUE(execute("CREATE TABLE m(x)").ok());
  // The bound 1 goes to the first insert and the second writes 3. The counts add up to 2, and the
  // id is that of the last row, also 2.
  auto script = execute("INSERT INTO m VALUES (?); -- the first\n INSERT INTO m VALUES (3);", json::array({1}));
  ASSERT_TRUE(script.ok()) << script.error();
  EXPECT_EQ(script.value()["rowsAffected"], 2);
  EXPECT_EQ(script.value()["lastInsertId"], 2);
  EXPECT_EQ(select("SELECT x FROM m").value(), json::parse(R"([{"x": 1}, {"x": 3}])"));

  EXPECT_EQ(execute("UPDATE m SET x = x + 1").value()["rowsAffected"], 2);
  EXPECT_EQ(execute("CREATE INDEX m_x ON m(x)").value()["rowsAffected"], 0)
      << "a statement that changes no row does not report the previous statement's count";
  // A missing value in the first statement binds as NULL, but a placeholder in a later one is an
  // error, since no value could ever reach it.
  EXPECT_EQ(error_of(execute("INSERT INTO m VALUES (?); INSERT INTO m VALUES (?)", json::array({5}))),
            "bound values apply to the first statement only");
}

TEST_F(SqlServiceTest, PassesOnSqliteMessagesAndRefusesBadValuesBeforeRunning) {
  ASSERT_TRUE(execute("CREATE TABLE u(id INTEGER PRIMARY KEY, n INTEGER)").ok());
  ASSERT_TRUE(execute("INSERT INTO u VALUES (1, 1)").ok());
  // The inserts aim at ids 7, 8 and 9 or at the taken id 1, so one that got through would show in
  // the final select. Note that surplus values are an error, although missing ones are not.
  const std::tuple<bool, const char*, json, std::string> cases[] = {
      // select?, SQL, values, message
      {true, "SELECT * FROM nowhere", json::array(), "no such table: nowhere"},
      {true, "SELEC 1", json::array(), "near \"SELEC\": syntax error"},
      {true, "SELECT ?", json::array({1, 2}), "column index out of range"},
      {true, "INSERT INTO u VALUES (7, 7); SELECT 1", json::array(), "select takes a single statement"},
      {false, "INSERT INTO u VALUES (1, 2)", json::array(), "UNIQUE constraint failed: u.id"},
      {false, "INSERT INTO u VALUES (?, ?, ?)", json::array({8, 8, 8}),
       "table u has 2 columns but 3 values were supplied"},
      {false, "INSERT INTO u VALUES (9, ?)", json::array({json::array({1})}),
       "cannot bind value 0: only numbers, strings, booleans and null can be bound"},
      {false, "INSERT INTO u VALUES (9, ?)", json::array({json::object({{"a", 1}})}),
       "cannot bind value 0: only numbers, strings, booleans and null can be bound"},
      {false, "INSERT INTO u VALUES (9, 9)", json("9"), "bound values must be an array"},
  };
  // The flag chooses the entry point, as some messages belong to only one of them, such as the
  // single-statement rule of select.
  for (const auto& [is_select, text, values, message] : cases) {
    auto result = is_select ? select(text, values) : execute(text, values);
    EXPECT_EQ(error_of(result), message) << text;
  }
  EXPECT_EQ(select("SELECT id, n FROM u").value(), json::parse(R"([{"id": 1, "n": 1}])")) << "nothing was written";
  // The name is looked up per call, so a database that was never loaded gives an error and is not
  // opened on demand.
  EXPECT_EQ(error_of(select("SELECT 1", json::array(), "sqlite:other.db")), "database sqlite:other.db is not loaded");
}

TEST_F(SqlServiceTest, CloseReleasesTheFileAndALaterLoadOpensItAgain) {
  ASSERT_TRUE(execute("CREATE TABLE kept(x)").ok());
  ASSERT_TRUE(execute("INSERT INTO kept VALUES ('still here')").ok());
  // A second database shows that closing by name leaves other pools alone.
  ASSERT_TRUE(load("sqlite:second.db").ok());

  ASSERT_TRUE(close(kDb).ok());
  EXPECT_EQ(error_of(select("SELECT 1")), "database sqlite:tallyfern.db is not loaded");
  // The last connection to close checkpoints and removes the log.
  EXPECT_FALSE(fs::exists(data_dir_ / "tallyfern.db-wal"));
  EXPECT_TRUE(select("SELECT 1", json::array(), "sqlite:second.db").ok());

  ASSERT_TRUE(load(kDb).ok());
  // The row was written before the close, so reading it proves that the reload opened the same
  // file and did not start a new one.
  EXPECT_EQ(select("SELECT x FROM kept").value(), json::parse(R"([{"x": "still here"}])"));

  ASSERT_TRUE(close(std::nullopt).ok()) << "without a name, every pool closes";
  EXPECT_EQ(error_of(select("SELECT 1")), "database sqlite:tallyfern.db is not loaded");
  EXPECT_EQ(error_of(select("SELECT 1", json::array(), "sqlite:second.db")), "database sqlite:second.db is not loaded");
  // Closing a named database that is not loaded is an error, not a silent success.
  EXPECT_EQ(close(kDb).error(), "database sqlite:tallyfern.db is not loaded");
}

TEST_F(SqlServiceTest, SnapshotCopiesEveryCommittedRowIntoANewExportFileOnly) {
  ASSERT_TRUE(execute("CREATE TABLE kept(x); CREATE INDEX kept_x ON kept(x)").ok());
  // In WAL mode these rows may still be only in the -wal file, where a plain copy of the main file
  // would miss them.
  ASSERT_TRUE(execute("INSERT INTO kept VALUES (1), (2)").ok());
  const std::string name = "export-1-abc.db";

  // The answer is the bare file name, which can be put after sqlite: to load the copy.
  ASSERT_EQ(snapshot(name).value(), name);
  // The copy stands alone in rollback-journal mode (bytes 18 and 19 are 1):
  // it opens without a -wal file beside it, also from read-only media.
  {
    std::ifstream file(data_dir_ / name, std::ios::binary);
    char header[20] = {};
    file.read(header, sizeof header);
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);
  }
  ASSERT_TRUE(load("sqlite:" + name).ok());
  // INDEXED BY makes SQLite reject the query if the index is absent, so this checks that the copy
  // holds the index as well as the rows.
  EXPECT_EQ(select("SELECT x FROM kept INDEXED BY kept_x ORDER BY x", json::array(), "sqlite:" + name).value(),
            json::parse(R"([{"x": 1}, {"x": 2}])"));

  // [name, error]: a snapshot never writes over a file, nor outside its own names.
  const std::pair<std::string, std::string> refused[] = {
      {name, "the copy's file exists already"},
      {"tallyfern.db", "invalid snapshot name tallyfern.db"},
      {"export-1-../../x.db", "invalid snapshot name export-1-../../x.db"},
      {"/tmp/export-1-abc.db", "invalid snapshot name /tmp/export-1-abc.db"},
  };
  for (const auto& [bad, error] : refused) EXPECT_EQ(snapshot(bad).error(), error) << bad;
  // The name is already taken, yet the answer is about the database: an unloaded source is
  // reported ahead of an existing target.
  EXPECT_EQ(loop_.await<std::string>([&](auto done) { sql_.snapshot("sqlite:none.db", name, done); }).error(),
            "database sqlite:none.db is not loaded");
}

TEST_F(SqlServiceTest, BackupCopiesTheOpenStoreWithItsLogIntoTheBackupsFolder) {
  ASSERT_TRUE(execute("CREATE TABLE kept(x); INSERT INTO kept VALUES (1), (2)").ok());
  // Rows still in the write-ahead log while another connection reads.
  ASSERT_TRUE(execute("INSERT INTO kept VALUES (3)").ok());
  EXPECT_EQ(backups().value(), json::array());

  const std::string name = "backup-20261218T150000000Z-daily.db";
  auto made = backup(name);
  ASSERT_TRUE(made.ok()) << made.error();
  const fs::path copy = data_dir_ / "backups" / name;
  EXPECT_EQ(made.value(), (json{{"name", name}, {"size", fs::file_size(copy)}}));
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  ASSERT_TRUE(load("sqlite:backups/" + name).ok());
  EXPECT_EQ(select("SELECT x FROM kept ORDER BY x", json::array(), "sqlite:backups/" + name).value(),
            json::parse(R"([{"x": 1}, {"x": 2}, {"x": 3}])"));
  ASSERT_TRUE(close("sqlite:backups/" + name).ok());

  // Only files with a backup's name are listed, in name order.
  ASSERT_TRUE(backup("backup-20250101T000000000Z-import.db").ok());
  std::ofstream(data_dir_ / "backups" / "notes.txt") << "x";
  fs::create_directory(data_dir_ / "backups" / "backup-dir.db");
  auto listed = backups().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "backup-20250101T000000000Z-import.db");
  EXPECT_EQ(listed[1]["name"], name);

  // [name, error]: never over a file, nor outside the backups folder's own names.
  const std::pair<std::string, std::string> refused[] = {
      {name, "the copy's file exists already"},
      {"tallyfern.db", "invalid backup name tallyfern.db"},
      {"backup-../../x.db", "invalid backup name backup-../../x.db"},
      {"backup-.db", "invalid backup name backup-.db"},
      {"/tmp/backup-1.db", "invalid backup name /tmp/backup-1.db"},
  };
  for (const auto& [bad, error] : refused) EXPECT_EQ(error_of(backup(bad)), error) << bad;
  EXPECT_EQ(error_of(backup("backup-2.db", "sqlite:none.db")), "database sqlite:none.db is not loaded");
  EXPECT_FALSE(fs::exists(data_dir_ / "backups" / "backup-2.db"));
}

TEST_F(SqlServiceTest, QuickCheckRefusesAFileThatIsNoSoundDatabase) {
  ASSERT_TRUE(execute("CREATE TABLE t(x); INSERT INTO t VALUES (1)").ok());
  ASSERT_TRUE(backup("backup-1.db").ok());
  const fs::path good = data_dir_ / "backups" / "backup-1.db";
  EXPECT_TRUE(sql::quick_check(good).ok());

  const fs::path garbage = data_dir_ / "garbage.db";
  std::ofstream(garbage, std::ios::binary) << std::string(4096, 'x');
  EXPECT_FALSE(sql::quick_check(garbage).ok());

  // A sound schema over a table page that is no page: the open succeeds, the check finds it.
  const fs::path broken = data_dir_ / "broken.db";
  fs::copy_file(good, broken);
  {
    std::fstream file(broken, std::ios::binary | std::ios::in | std::ios::out);
    char page_size[2] = {};
    file.seekg(16);
    file.read(page_size, 2);
    // Page 2, t's root: its first byte (the page type) becomes invalid.
    file.seekp(static_cast<unsigned char>(page_size[0]) * 256 + static_cast<unsigned char>(page_size[1]));
    file.put('\0');
  }
  auto verdict = sql::quick_check(broken);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().rfind("the copy failed its check: ", 0), 0u) << verdict.error();
}

}  // namespace
}  // namespace tallyfern
