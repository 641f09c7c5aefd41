#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "budget_sync_schema.h"
#include "services/budget_sync/change_apply.h"
#include "services/budget_sync/change_capture.h"
#include "services/budget_sync/row_ids.h"
#include "services/budget_sync/store_sql.h"
#include "services/sqlite_handles.h"

namespace tallyfern::budget_sync {
namespace {

using nlohmann::json;

// A few tables shaped like the app's: a unique month per budget, categories
// pointing at budgets, transactions with split parts.
constexpr char kAppSchema[] = R"(
CREATE TABLE budgets (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, month TEXT NOT NULL,
  total_income REAL NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX index_budgets_on_user_id_and_month ON budgets (user_id, month);
CREATE TABLE budget_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, budget_id INTEGER NOT NULL, name TEXT NOT NULL,
  planned_amount REAL NOT NULL DEFAULT 0, FOREIGN KEY (budget_id) REFERENCES budgets (id));
CREATE TABLE transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, amount REAL NOT NULL, note TEXT);
CREATE TABLE transaction_splits (id INTEGER PRIMARY KEY AUTOINCREMENT, transaction_id INTEGER NOT NULL,
  amount REAL NOT NULL);
CREATE TABLE carry_cache (month_key TEXT PRIMARY KEY, carried REAL) WITHOUT ROWID;
)";

// One computer's store with sync on, the outbox read by hand.
class Device {
 public:
  Device(int number, const std::string& seed) {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    db_.reset(raw);
    register_next_row_id(raw);
    exec(kAppSchema);
    exec(testing::kBudgetSyncSchema);
    exec(seed);
    exec("INSERT INTO sync_state (id, budget_id, device_id, device_number, enabled_at) VALUES (1, 'b', 'd" +
         std::to_string(number) + "', " + std::to_string(number) + ", 'now')");
  }

  void exec(const std::string& sql) {
    char* message = nullptr;
    int code = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
    std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(code, SQLITE_OK) << text << " in " << sql;
  }

  // One page call: its statements become one outgoing batch.
  void write(const std::string& sql) {
    exec("BEGIN IMMEDIATE");
    auto done = run_captured(db_.get(), [&]() -> Result<json> {
      char* message = nullptr;
      if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "";
        sqlite3_free(message);
        return Error{text};
      }
      return json(nullptr);
    });
    ASSERT_TRUE(done.ok()) << done.error();
    exec("COMMIT");
    // Readings a millisecond apart, so "later" is the order the test wrote in.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  struct Batch {
    std::string hlc;
    std::vector<unsigned char> changes;
  };
  std::vector<Batch> take_outbox() {
    std::vector<Batch> batches;
    auto rows = StoreStatement::prepare(db_.get(), "SELECT hlc, changeset FROM sync_outbox ORDER BY id");
    while (rows.value().step() == SQLITE_ROW) batches.push_back({rows.value().text(0), rows.value().blob(1)});
    exec("DELETE FROM sync_outbox");
    return batches;
  }

  void receive(const std::vector<Batch>& batches) {
    for (const Batch& batch : batches) {
      exec("BEGIN IMMEDIATE");
      auto applied = apply_batch(db_.get(), batch.changes, batch.hlc);
      ASSERT_TRUE(applied.ok()) << applied.error();
      exec("COMMIT");
    }
  }

  // Every synced row and the split flags, as text to compare stores by.
  std::string rows(const std::string& sql) {
    std::string text;
    auto query = StoreStatement::prepare(db_.get(), sql);
    EXPECT_TRUE(query.ok()) << query.error();
    if (!query) return text;
    const int columns = query.value().columns();
    while (query.value().step() == SQLITE_ROW) {
      std::vector<Value> values;
      for (int i = 0; i < columns; ++i) values.push_back(query.value().value(i));
      text += key_text(values) + "\n";
    }
    return text;
  }
  std::string everything() {
    return rows("SELECT * FROM budgets ORDER BY id") + rows("SELECT * FROM budget_categories ORDER BY id") +
           rows("SELECT * FROM transactions ORDER BY id") + rows("SELECT * FROM transaction_splits ORDER BY id") +
           rows("SELECT transaction_id FROM sync_split_flags ORDER BY 1");
  }

 private:
  SqliteConnection db_;
};

// What both computers had before they went offline.
constexpr char kSeed[] = R"(
INSERT INTO budgets (id, user_id, month) VALUES (1, 1, '2027-01-01');
INSERT INTO budget_categories (id, budget_id, name, planned_amount) VALUES (1, 1, 'Groceries', 400);
INSERT INTO transactions (id, name, amount, note) VALUES (1, 'Bakery', -12.5, NULL), (2, 'Grocer', -60, NULL);
INSERT INTO transaction_splits (id, transaction_id, amount) VALUES (1, 2, 40), (2, 2, 20);
)";

struct Case {
  const char* name;
  const char* on_first;   // made first, on device 0
  const char* on_second;  // made after, on device 1
  const char* expect;     // a query whose rows both stores must end with
  const char* rows;
};

// Each case: both computers change their store offline, then each takes in
// the other's batches, in both orders of arrival. Both must end equal, and
// as the case says.
const Case kCases[] = {
    {"edits of different rows are all kept", "UPDATE transactions SET name = 'Baker' WHERE id = 1",
     "UPDATE transactions SET name = 'Market' WHERE id = 2", "SELECT name FROM transactions ORDER BY id",
     "[\"Baker\"]\n[\"Market\"]\n"},
    {"the later edit of one field wins", "UPDATE transactions SET name = 'Early' WHERE id = 1",
     "UPDATE transactions SET name = 'Late' WHERE id = 1", "SELECT name FROM transactions WHERE id = 1",
     "[\"Late\"]\n"},
    {"edits of different fields of one row are both kept", "UPDATE transactions SET name = 'Baker' WHERE id = 1",
     "UPDATE transactions SET note = 'birthday' WHERE id = 1", "SELECT name, note FROM transactions WHERE id = 1",
     "[\"Baker\",\"birthday\"]\n"},
    {"a delete beats an older edit", "UPDATE transactions SET name = 'Edited' WHERE id = 1",
     "DELETE FROM transactions WHERE id = 1", "SELECT count(*) FROM transactions WHERE id = 1", "[0]\n"},
    {"a delete beats an edit made after it elsewhere", "DELETE FROM transactions WHERE id = 1",
     "UPDATE transactions SET name = 'Edited' WHERE id = 1", "SELECT count(*) FROM transactions WHERE id = 1", "[0]\n"},
    {"rows made on both computers never share an id",
     "INSERT INTO transactions (id, name, amount) VALUES (next_row_id('transactions'), 'A', -1)",
     "INSERT INTO transactions (id, name, amount) VALUES (next_row_id('transactions'), 'B', -2)",
     "SELECT id, name FROM transactions WHERE id > 2 ORDER BY id", "[3,\"A\"]\n[1099511627777,\"B\"]\n"},
    {"the same month made on both computers becomes one budget with both categories",
     "INSERT INTO budgets (id, user_id, month) VALUES (next_row_id('budgets'), 1, '2027-02-01');"
     "INSERT INTO budget_categories (id, budget_id, name) VALUES (next_row_id('budget_categories'), "
     "last_insert_rowid(), 'Rent')",
     "INSERT INTO budgets (id, user_id, month) VALUES (next_row_id('budgets'), 1, '2027-02-01');"
     "INSERT INTO budget_categories (id, budget_id, name) VALUES (next_row_id('budget_categories'), "
     "last_insert_rowid(), 'Fuel')",
     "SELECT b.id, c.name FROM budget_categories c JOIN budgets b ON b.id = c.budget_id WHERE b.month = "
     "'2027-02-01' ORDER BY c.name",
     "[2,\"Fuel\"]\n[2,\"Rent\"]\n"},
    {"split parts that no longer add up are flagged", "UPDATE transactions SET amount = -70 WHERE id = 2",
     "UPDATE transaction_splits SET amount = 25 WHERE id = 2", "SELECT transaction_id FROM sync_split_flags", "[2]\n"},
    {"split parts mended on one side leave no flag", "UPDATE transactions SET amount = -65 WHERE id = 2",
     "UPDATE transaction_splits SET amount = 25 WHERE id = 2", "SELECT count(*) FROM sync_split_flags", "[0]\n"},
};

class MergeTest : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(MergeTest, BothComputersEndEqual) {
  const auto& [test, second_hears_first] = GetParam();
  Device first(0, kSeed), second(1, kSeed);
  first.write(test.on_first);
  second.write(test.on_second);
  auto from_first = first.take_outbox();
  auto from_second = second.take_outbox();
  ASSERT_FALSE(from_first.empty());
  ASSERT_FALSE(from_second.empty());
  // Whichever hears first, both hear everything.
  if (second_hears_first) {
    second.receive(from_first);
    first.receive(from_second);
  } else {
    first.receive(from_second);
    second.receive(from_first);
  }
  EXPECT_EQ(first.everything(), second.everything());
  EXPECT_EQ(first.rows(test.expect), test.rows);
  // Taking in a batch again changes nothing.
  const std::string before = second.everything();
  second.receive(from_first);
  EXPECT_EQ(second.everything(), before);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Case, bool>>& param) {
  std::string name = std::get<0>(param.param).name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + (std::get<1>(param.param) ? "_second_hears_first" : "_first_hears_second");
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         case_name);

TEST(CaptureTest, DerivedAndLocalTablesStayHome) {
  Device device(0, kSeed);
  device.write("INSERT INTO carry_cache VALUES ('2027-01', 5); UPDATE sync_state SET last_seq = 3");
  EXPECT_TRUE(device.take_outbox().empty());
  device.write("UPDATE transactions SET name = 'x' WHERE id = 1; INSERT INTO carry_cache VALUES ('2027-02', 1)");
  EXPECT_EQ(device.take_outbox().size(), 1u);
}

TEST(RowIdsTest, NullWithoutSyncSoSqliteKeepsItsOwnIds) {
  sqlite3* raw = nullptr;
  sqlite3_open(":memory:", &raw);
  SqliteConnection db(raw);
  register_next_row_id(raw);
  sqlite3_exec(raw, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (7, 'a');", nullptr, nullptr,
               nullptr);
  sqlite3_exec(raw, "INSERT INTO t (id, v) VALUES (next_row_id('t'), 'b')", nullptr, nullptr, nullptr);
  auto id = read_value(raw, "SELECT max(id) FROM t");
  ASSERT_TRUE(id.ok() && id.value());
  EXPECT_EQ(std::get<std::int64_t>(*id.value()), 8);
}

// The other computers keep a deleted row as deleted, and would drop a new row of its id.
TEST(RowIdsTest, ADeletedRowsIdIsNeverGivenAgain) {
  Device device(0, kSeed);
  device.write("DELETE FROM transactions WHERE id = 2");
  device.write("INSERT INTO transactions (id, name, amount) VALUES (next_row_id('transactions'), 'New', -3)");
  EXPECT_EQ(device.rows("SELECT id FROM transactions ORDER BY id"), "[1]\n[3]\n");
}

TEST(RowIdsTest, SeveralRowsOfOneStatementTakeDistinctIds) {
  Device device(2, "");
  device.write(
      "INSERT INTO transactions (id, name, amount) VALUES (next_row_id('transactions'), 'a', 1), "
      "(next_row_id('transactions'), 'b', 2), (next_row_id('transactions'), 'c', 3)");
  EXPECT_EQ(device.rows("SELECT id FROM transactions ORDER BY id"),
            "[2199023255553]\n[2199023255554]\n[2199023255555]\n");
}

}  // namespace
}  // namespace tallyfern::budget_sync
