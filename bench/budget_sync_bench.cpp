// What budget sync costs on a 10,000-row statement import: the same INSERT
// batch into a store without sync and into one with sync on (the session,
// the clock marks and the outgoing batch written in the same transaction);
// then sealing that batch for the backend (compress, encrypt, Base64) and
// applying it on a second computer's store, field by field.
//
//   budget_sync_bench [ROUNDS]
//
// Each round starts from fresh stores in a temporary directory. Prints one
// JSON object of medians in milliseconds, the ratio of the synced write to
// the plain one, and the bytes the batch takes on the way.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/budget_sync/change_apply.h"
#include "services/budget_sync/change_capture.h"
#include "services/budget_sync/row_ids.h"
#include "services/budget_sync/sealed_entry.h"
#include "services/budget_sync/store_sql.h"
#include "services/budget_sync_schema.h"
#include "services/sqlite_handles.h"

using namespace tallyfern;
using namespace tallyfern::budget_sync;
using nlohmann::json;

namespace {

constexpr int kRows = 10000;
constexpr int kRowsPerStatement = 500;

constexpr char kSchema[] = R"(
CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
CREATE TABLE transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, name TEXT,
  merchant_name TEXT, notes TEXT, amount REAL NOT NULL, date TEXT NOT NULL, pending INTEGER NOT NULL DEFAULT 0,
  is_income INTEGER NOT NULL DEFAULT 0, untracked INTEGER NOT NULL DEFAULT 0, import_key TEXT, created_at TEXT,
  updated_at TEXT, FOREIGN KEY (account_id) REFERENCES accounts (id));
CREATE UNIQUE INDEX index_transactions_on_account_id_and_import_key ON transactions (account_id, import_key)
  WHERE import_key IS NOT NULL;
INSERT INTO accounts (id, name) VALUES (1, 'Card');
)";

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

SqliteConnection open_store(const std::filesystem::path& file, int device, bool synced) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  SqliteConnection db(raw);
  register_next_row_id(raw);
  exec(raw, "PRAGMA journal_mode=WAL");
  exec(raw, kSchema);
  exec(raw, testing::kBudgetSyncSchema);
  if (synced) {
    exec(raw, "INSERT INTO sync_state (id, budget_id, device_id, device_number, enabled_at) VALUES (1, 'b', 'd" +
                  std::to_string(device) + "', " + std::to_string(device) + ", 'now')");
  }
  return db;
}

// The import's statements: rows of 500, as the pages send them.
std::vector<std::string> import_statements() {
  std::vector<std::string> statements;
  for (int start = 0; start < kRows; start += kRowsPerStatement) {
    std::string sql =
        "INSERT INTO transactions (id, account_id, name, merchant_name, amount, date, import_key, created_at, "
        "updated_at) VALUES ";
    for (int i = start; i < start + kRowsPerStatement; ++i) {
      if (i > start) sql += ", ";
      sql += "(next_row_id('transactions'), 1, 'Statement row " + std::to_string(i) + "', 'Merchant " +
             std::to_string(i % 300) + "', " + std::to_string(-(i % 500 + 1) / 4.0) + ", '2026-11-" +
             std::to_string(10 + i % 18) + "', 'key-" + std::to_string(i) +
             "', '2026-12-01T00:00:00Z', '2026-12-01T00:00:00Z')";
    }
    statements.push_back(std::move(sql));
  }
  return statements;
}

double write_import(sqlite3* db, const std::vector<std::string>& statements, bool captured) {
  auto start = std::chrono::steady_clock::now();
  exec(db, "BEGIN IMMEDIATE");
  auto work = [&]() -> Result<json> {
    for (const auto& sql : statements) exec(db, sql);
    return json(nullptr);
  };
  auto done = captured ? run_captured(db, work) : work();
  if (!done) throw std::runtime_error(done.error());
  exec(db, "COMMIT");
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::string pattern = (std::filesystem::temp_directory_path() / "tallyfern-sync-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir(pattern);
  const auto statements = import_statements();
  const BudgetKey key = BudgetKey::random();

  std::vector<double> plain, synced, sealing, applying;
  std::size_t changeset_bytes = 0, sealed_text_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto folder = dir / std::to_string(round);
    std::filesystem::create_directories(folder);
    auto without = open_store(folder / "plain.db", 0, false);
    auto sender = open_store(folder / "sender.db", 0, true);
    auto receiver = open_store(folder / "receiver.db", 1, true);
    plain.push_back(write_import(without.get(), statements, false));
    synced.push_back(write_import(sender.get(), statements, true));

    auto batch = StoreStatement::prepare(sender.get(), "SELECT hlc, changeset FROM sync_outbox");
    if (!batch || batch.value().step() != SQLITE_ROW) throw std::runtime_error("no outgoing batch");
    const std::string hlc = batch.value().text(0);
    const auto changes = batch.value().blob(1);
    changeset_bytes = changes.size();

    auto start = std::chrono::steady_clock::now();
    const Bytes packed = compress(changes);
    std::vector<std::string> texts;
    for (std::size_t part = 0; part < part_count(packed.size()); ++part) {
      texts.push_back(to_base64(seal_entry(key, "b", {{"part", part}}, part_of(packed, part))));
    }
    sealing.push_back(ms_since(start));
    sealed_text_bytes = 0;
    for (const auto& text : texts) sealed_text_bytes += text.size();

    start = std::chrono::steady_clock::now();
    exec(receiver.get(), "BEGIN IMMEDIATE");
    auto applied = apply_batch(receiver.get(), changes, hlc);
    if (!applied) throw std::runtime_error(applied.error());
    exec(receiver.get(), "COMMIT");
    applying.push_back(ms_since(start));
  }
  std::filesystem::remove_all(dir);

  json figures{{"rows", kRows},
               {"rounds", rounds},
               {"import_without_sync_ms", median(plain)},
               {"import_with_sync_ms", median(synced)},
               {"sync_write_ratio", median(synced) / median(plain)},
               {"seal_for_backend_ms", median(sealing)},
               {"apply_on_other_computer_ms", median(applying)},
               {"changeset_bytes", changeset_bytes},
               {"sealed_base64_bytes", sealed_text_bytes}};
  std::cout << figures.dump(2) << "\n";
}
