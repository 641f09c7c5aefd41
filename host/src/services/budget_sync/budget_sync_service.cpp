#include "services/budget_sync/budget_sync_service.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "services/budget_sync/change_apply.h"
#include "services/budget_sync/hlc.h"
#include "services/budget_sync/sealed_entry.h"
#include "services/budget_sync/store_sql.h"
#include "services/budget_sync/sync_state.h"
#include "services/sql_backup.h"
#include "services/sql_statement.h"

namespace tallyfern::budget_sync {
namespace {

using nlohmann::json;

// Sealed text handed to the pages per outgoing call: with the JSON around
// it, one append stays well under the backend's 1 MiB body limit.
constexpr std::size_t kOutgoingTextBudget = 640 * 1024;
// The most entries the backend takes in one append.
constexpr std::size_t kOutgoingEntries = 64;
// The largest plain changeset or store a sealed payload may open into.
constexpr std::size_t kMaxChangesBytes = std::size_t{256} << 20;
constexpr std::size_t kMaxStoreBytes = std::size_t{4} << 30;
// The staged-import files the pages' start-up swaps in (see db-shell.js).
constexpr char kStagedFile[] = "pending_import.db";
constexpr char kStagedReasonFile[] = "pending_import.reason";

constexpr char kNoKey[] = "This computer has no key for the synced budget. Join the budget again to go on syncing.";
constexpr char kSyncOff[] = "Sync is not on for this budget.";

// sync_* tables that stay with this computer when its store is sent to another.
constexpr const char* kLocalOnlyTables[] = {"sync_state", "sync_outbox", "sync_inbox", "undo_steps"};
constexpr const char* kSyncTables[] = {"sync_state", "sync_outbox",  "sync_inbox",      "sync_clocks",
                                       "sync_seen",  "sync_aliases", "sync_split_flags"};

// A file of the host's own that goes on every road out of a call.
struct RemovedOnExit {
  explicit RemovedOnExit(std::filesystem::path file) : path(std::move(file)) {}
  RemovedOnExit(const RemovedOnExit&) = delete;
  RemovedOnExit& operator=(const RemovedOnExit&) = delete;
  ~RemovedOnExit() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::filesystem::path path;
};

Result<std::int64_t> count_of(sqlite3* db, const std::string& sql) {
  auto found = read_value(db, sql);
  if (!found) return Error{found.error()};
  if (!found.value() || !std::holds_alternative<std::int64_t>(*found.value())) return std::int64_t{0};
  return std::get<std::int64_t>(*found.value());
}

Result<Bytes> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Status write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Error{"cannot write " + path.string()};
  return {};
}

// A store file of the host's own, opened outside the pools.
Result<SqliteConnection> open_file(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  SqliteConnection connection(raw);
  if (code != SQLITE_OK) return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code)};
  return connection;
}

Status clear_tables(sqlite3* db, std::span<const char* const> tables) {
  for (const char* table : tables) {
    auto present =
        read_value(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?", {std::string(table)});
    if (!present) return Error{present.error()};
    if (!present.value()) continue;
    if (auto cleared = run_sql(db, std::string("DELETE FROM ") + quoted(table)); !cleared) return cleared;
  }
  return {};
}

Status write_state(sqlite3* db, const BudgetSyncService::Membership& membership, std::int64_t last_seq,
                   const std::string& hlc) {
  return run_sql(db,
                 "INSERT OR REPLACE INTO sync_state (id, budget_id, device_id, device_number, last_seq, hlc, "
                 "sent_batch, sent_part, enabled_at) VALUES (1, ?, ?, ?, ?, ?, 0, -1, "
                 "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
                 {membership.budget_id, membership.device_id, membership.device_number, last_seq, hlc});
}

json changes_header(const SyncState& state, std::int64_t batch, std::size_t part, std::size_t parts,
                    const std::string& hlc) {
  return {{"v", 1},         {"kind", "changes"}, {"device", state.device_id}, {"batch", batch}, {"part", part},
          {"parts", parts}, {"hlc", hlc}};
}

// The header's member as a whole number of at least zero, or -1.
std::int64_t number_in(const json& header, const char* name) {
  auto it = header.find(name);
  if (it == header.end() || !it->is_number_integer()) return -1;
  auto value = it->get<std::int64_t>();
  return value < 0 ? -1 : value;
}

std::string text_in(const json& header, const char* name) {
  auto it = header.find(name);
  return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<BudgetSyncService::PendingKey> BudgetSyncService::pending(const std::string& db) {
  std::lock_guard lock(mutex_);
  auto found = pending_.find(db);
  if (found == pending_.end()) return std::nullopt;
  return found->second;
}

Result<BudgetKey> BudgetSyncService::key_for(const std::string& budget_id) {
  auto found = keys_.find(budget_id);
  if (!found) return Error{found.error()};
  if (!found.value()) return Error{kNoKey};
  return *found.value();
}

Result<BudgetSyncService::Synced> BudgetSyncService::synced_store(sqlite3* connection) {
  auto state = read_sync_state(connection);
  if (!state) return Error{state.error()};
  if (!state.value()) return Error{kSyncOff};
  auto key = key_for(state.value()->budget_id);
  if (!key) return Error{key.error()};
  return Synced{*state.value(), key.value()};
}

Result<json> BudgetSyncService::status_of(sqlite3* connection) {
  auto state = read_sync_state(connection);
  if (!state) return Error{state.error()};
  if (!state.value()) return json{{"enabled", false}, {"computerName", g_get_host_name()}};
  auto waiting = count_of(connection, "SELECT count(*) FROM sync_outbox");
  auto flagged = count_of(connection, "SELECT count(*) FROM sync_split_flags");
  if (!waiting) return Error{waiting.error()};
  if (!flagged) return Error{flagged.error()};
  auto key = keys_.find(state.value()->budget_id);
  return json{{"enabled", true},
              {"budgetId", state.value()->budget_id},
              {"deviceId", state.value()->device_id},
              {"deviceNumber", state.value()->device_number},
              {"lastSeq", state.value()->last_seq},
              {"pending", waiting.value()},
              {"flaggedSplits", flagged.value()},
              {"locked", !key || !key.value()},
              {"computerName", g_get_host_name()}};
}

void BudgetSyncService::start(std::string db, Done done) {
  sql_.run_on(
      db,
      [this, db](sqlite3* connection) -> Result<json> {
        auto status = status_of(connection);
        if (status && status.value().value("enabled", false)) sql_.capture_changes(db, true);
        return status;
      },
      std::move(done));
}

void BudgetSyncService::status(std::string db, Done done) {
  sql_.run_on(
      std::move(db), [this](sqlite3* connection) { return status_of(connection); }, std::move(done));
}

void BudgetSyncService::create(std::string db, std::string passphrase, Done done) {
  sql_.run_on(
      db,
      [this, db, passphrase = std::move(passphrase)](sqlite3*) mutable -> Result<json> {
        auto made = seal_new_envelope(passphrase);
        wipe(passphrase);
        if (!made) return Error{made.error()};
        {
          std::lock_guard lock(mutex_);
          pending_.insert_or_assign(db, PendingKey{made.value().key, ""});
        }
        return json{{"keyEnvelope", made.value().envelope}, {"recoveryKey", made.value().recovery}};
      },
      std::move(done));
}

void BudgetSyncService::enable(std::string db, Membership membership, Done done) {
  sql_.run_on(
      db,
      [this, db, membership = std::move(membership)](sqlite3* connection) -> Result<json> {
        auto made = pending(db);
        if (!made || !made->budget_id.empty()) return Error{"Choose a sync passphrase first."};
        if (auto kept = keys_.keep(membership.budget_id, made->key); !kept) return Error{kept.error()};
        auto written = sql::in_write_transaction(connection, [&]() -> Result<json> {
          if (auto cleared = clear_tables(connection, kSyncTables); !cleared) return Error{cleared.error()};
          if (auto stored = write_state(connection, membership, 0, ""); !stored) return Error{stored.error()};
          return json(nullptr);
        });
        if (!written) return written;
        {
          std::lock_guard lock(mutex_);
          pending_.erase(db);
        }
        sql_.capture_changes(db, true);
        return status_of(connection);
      },
      std::move(done));
}

void BudgetSyncService::snapshot(std::string db, Done done) {
  sql_.run_on(
      db,
      [this](sqlite3* connection) -> Result<json> {
        auto synced = synced_store(connection);
        if (!synced) return Error{synced.error()};
        const auto& [state, key] = synced.value();
        auto waiting = count_of(connection, "SELECT count(*) FROM sync_outbox");
        if (!waiting) return Error{waiting.error()};
        if (waiting.value() > 0) return Error{"Changes of this computer are still waiting to be sent."};
        // Parts of a batch still on their way would be left behind the copy's
        // place in the log, where a computer starting from it never sees them.
        auto arriving = count_of(connection, "SELECT count(*) FROM sync_inbox");
        if (!arriving) return Error{arriving.error()};
        if (arriving.value() > 0) return Error{"Changes from another computer are still arriving."};

        const auto copy = sql_.data_dir() / ("budget-sync-snapshot-" + random_hex(8) + ".db");
        const RemovedOnExit copy_goes{copy};
        auto copied = sql::copy_database(connection, copy);
        if (!copied) return Error{copied.error()};
        std::int64_t seq = 0;
        {
          auto opened = open_file(copy);
          if (!opened) return Error{opened.error()};
          // The copy's own state: the entries its rows already hold.
          auto copied_state = read_sync_state(opened.value().get());
          if (!copied_state || !copied_state.value()) return Error{"The budget could not be copied for sync."};
          seq = copied_state.value()->last_seq;
          if (auto cleared = clear_tables(opened.value().get(), kLocalOnlyTables); !cleared)
            return Error{cleared.error()};
          if (auto folded = exec_sql(opened.value().get(), "VACUUM"); !folded) return Error{folded.error()};
        }
        auto bytes = read_file(copy);
        if (!bytes) return Error{bytes.error()};

        const Bytes packed = compress(bytes.value());
        wipe(bytes.value());
        const std::string upload = random_hex(16);
        const std::size_t parts = part_count(packed.size());
        json sealed = json::array();
        for (std::size_t part = 0; part < parts; ++part) {
          json header{{"v", 1},           {"kind", "snapshot"}, {"seq", seq},
                      {"upload", upload}, {"part", part},       {"parts", parts}};
          sealed.push_back(to_base64(seal_entry(key, state.budget_id, header, part_of(packed, part))));
        }
        return json{{"seq", seq}, {"uploadId", upload}, {"parts", std::move(sealed)}};
      },
      std::move(done));
}

void BudgetSyncService::unlock(std::string db, std::string budget_id, std::string envelope, std::string secret,
                               Done done) {
  sql_.run_on(
      db,
      [this, db, budget_id = std::move(budget_id), envelope = std::move(envelope),
       secret = std::move(secret)](sqlite3*) mutable -> Result<json> {
        auto key = open_envelope(envelope, secret);
        wipe(secret);
        if (!key) return Error{key.error()};
        std::lock_guard lock(mutex_);
        pending_.insert_or_assign(db, PendingKey{key.value(), budget_id});
        return json{{"ok", true}};
      },
      std::move(done));
}

void BudgetSyncService::join(std::string db, Membership membership, std::int64_t snapshot_seq,
                             std::vector<std::string> parts, Done done) {
  sql_.run_on(
      db,
      [this, db, membership = std::move(membership), snapshot_seq, parts = std::move(parts)](sqlite3*) -> Result<json> {
        auto opened_key = pending(db);
        if (!opened_key || opened_key->budget_id != membership.budget_id) {
          return Error{"Enter the budget's sync passphrase or recovery key first."};
        }
        if (parts.empty()) return Error{"The synced budget has no copy to join yet."};
        Bytes packed;
        std::string upload;
        for (std::size_t index = 0; index < parts.size(); ++index) {
          auto sealed = from_base64(parts[index]);
          if (!sealed) return Error{"The synced budget's copy is damaged."};
          auto entry = open_entry(opened_key->key, membership.budget_id, *sealed);
          if (!entry) return Error{entry.error()};
          const json& header = entry.value().header;
          if (index == 0) upload = text_in(header, "upload");
          if (text_in(header, "kind") != "snapshot" || text_in(header, "upload") != upload ||
              number_in(header, "part") != static_cast<std::int64_t>(index) ||
              number_in(header, "parts") != static_cast<std::int64_t>(parts.size()) ||
              number_in(header, "seq") != snapshot_seq) {
            return Error{"The synced budget's copy is damaged."};
          }
          packed.insert(packed.end(), entry.value().payload.begin(), entry.value().payload.end());
        }
        auto store = decompress(packed, kMaxStoreBytes);
        if (!store) return Error{"The synced budget's copy is damaged."};

        const auto staged = sql_.data_dir() / kStagedFile;
        const auto building = sql_.data_dir() / (std::string(kStagedFile) + ".joining");
        std::error_code ignored;
        std::filesystem::remove(building, ignored);
        const RemovedOnExit unless_put_in_place{building};
        if (auto written = write_file(building, store.value()); !written) return Error{written.error()};
        wipe(store.value());
        {
          auto opened = open_file(building);
          if (!opened) return Error{opened.error()};
          sqlite3* copy = opened.value().get();
          auto check = read_value(copy, "PRAGMA quick_check(1)");
          auto has_state = read_value(copy, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'sync_state'");
          if (!check || !check.value() || std::get_if<std::string>(&*check.value()) == nullptr ||
              std::get<std::string>(*check.value()) != "ok" || !has_state || !has_state.value()) {
            std::filesystem::remove(building, ignored);
            return Error{"The synced budget's copy is damaged."};
          }
          // Clock readings made here must come after every one the copy holds.
          auto newest = read_value(copy, "SELECT coalesce(max(hlc), '') FROM sync_clocks");
          std::string hlc = newest && newest.value() ? std::get<std::string>(*newest.value()) : std::string();
          if (auto stored = write_state(copy, membership, snapshot_seq, hlc); !stored) return Error{stored.error()};
        }
        if (auto kept = keys_.keep(membership.budget_id, opened_key->key); !kept) return Error{kept.error()};
        std::filesystem::rename(building, staged, ignored);
        if (ignored) return Error{"The synced budget could not be put in place: " + ignored.message()};
        const std::string reason = "join";
        if (auto noted = write_file(sql_.data_dir() / kStagedReasonFile,
                                    std::span(reinterpret_cast<const unsigned char*>(reason.data()), reason.size()));
            !noted) {
          return Error{noted.error()};
        }
        std::lock_guard lock(mutex_);
        pending_.erase(db);
        return json{{"staged", true}};
      },
      std::move(done));
}

void BudgetSyncService::outgoing(std::string db, Done done) {
  sql_.run_on(
      db,
      [this](sqlite3* connection) -> Result<json> {
        auto synced = synced_store(connection);
        if (!synced) return Error{synced.error()};
        const auto& [state, key] = synced.value();
        auto rows = StoreStatement::prepare(connection, "SELECT id, hlc, changeset FROM sync_outbox ORDER BY id");
        if (!rows) return Error{rows.error()};
        json entries = json::array();
        std::size_t total = 0;
        while (rows.value().step() == SQLITE_ROW) {
          const std::int64_t batch = rows.value().integer(0);
          const std::string hlc = rows.value().text(1);
          const Bytes packed = compress(rows.value().blob(2));
          const std::size_t parts = part_count(packed.size());
          std::size_t first = 0;
          if (batch == state.sent_batch) first = static_cast<std::size_t>(state.sent_part + 1);
          for (std::size_t part = first; part < parts; ++part) {
            std::string text = to_base64(seal_entry(
                key, state.budget_id, changes_header(state, batch, part, parts, hlc), part_of(packed, part)));
            if (!entries.empty() && (total + text.size() > kOutgoingTextBudget || entries.size() == kOutgoingEntries)) {
              return json{{"entries", entries}};
            }
            total += text.size();
            entries.push_back({{"data", std::move(text)}, {"batch", batch}, {"part", part}});
          }
        }
        return json{{"entries", entries}};
      },
      std::move(done));
}

void BudgetSyncService::sent(std::string db, std::int64_t batch, std::int64_t part, std::int64_t head, Done done) {
  sql_.run_on(
      db,
      [this, batch, part, head](sqlite3* connection) -> Result<json> {
        auto written = sql::in_write_transaction(connection, [&]() -> Result<json> {
          auto state = read_sync_state(connection);
          if (!state) return Error{state.error()};
          if (!state.value()) return Error{kSyncOff};
          auto stored = read_value(connection, "SELECT changeset FROM sync_outbox WHERE id = ?", {batch});
          if (!stored) return Error{stored.error()};
          bool whole = true;
          if (stored.value()) {
            const auto* bytes = std::get_if<std::vector<unsigned char>>(&*stored.value());
            whole = !bytes || part + 1 >= static_cast<std::int64_t>(part_count(compress(*bytes).size()));
          }
          const char* drop = whole ? "DELETE FROM sync_outbox WHERE id <= ?" : "DELETE FROM sync_outbox WHERE id < ?";
          if (auto dropped = run_sql(connection, drop, {batch}); !dropped) return Error{dropped.error()};
          auto moved = run_sql(connection,
                               "UPDATE sync_state SET sent_batch = ?, sent_part = ?, last_seq = max(last_seq, ?) "
                               "WHERE id = 1",
                               {batch, part, head});
          if (!moved) return Error{moved.error()};
          return json(nullptr);
        });
        if (!written) return written;
        return status_of(connection);
      },
      std::move(done));
}

void BudgetSyncService::apply(std::string db, std::vector<Entry> entries, Done done) {
  sql_.run_on(
      db,
      [this, entries = std::move(entries)](sqlite3* connection) -> Result<json> {
        auto synced = synced_store(connection);
        if (!synced) return Error{synced.error()};
        SyncState state = synced.value().state;
        const BudgetKey& key = synced.value().key;
        bool changed = false;
        std::int64_t applied = 0;
        auto written = sql::in_write_transaction(connection, [&]() -> Result<json> {
          for (const Entry& entry : entries) {
            if (entry.seq <= state.last_seq) continue;
            auto sealed = from_base64(entry.data);
            if (!sealed) return Error{"A change from the synced budget is damaged."};
            auto opened = open_entry(key, state.budget_id, *sealed);
            if (!opened) return Error{opened.error()};
            const json& header = opened.value().header;
            const std::string device = text_in(header, "device");
            const std::string hlc = text_in(header, "hlc");
            const std::int64_t batch = number_in(header, "batch");
            const std::int64_t part = number_in(header, "part");
            const std::int64_t parts = number_in(header, "parts");
            if (text_in(header, "kind") != "changes" || device.empty() || !Hlc::parse(hlc) || batch < 0 || part < 0 ||
                parts < 1 || part >= parts) {
              return Error{"A change from the synced budget is damaged."};
            }
            state.last_seq = entry.seq;
            // This computer's own batches are skipped too, unless the store
            // lost them (a restore from a backup): then they come back.
            auto seen = read_value(connection, "SELECT batch FROM sync_seen WHERE device_id = ?", {device});
            if (!seen) return Error{seen.error()};
            if (seen.value() && std::get<std::int64_t>(*seen.value()) >= batch) continue;  // a batch sent twice

            Bytes payload = std::move(opened.value().payload);
            if (parts > 1) {
              auto kept = run_sql(connection,
                                  "INSERT OR REPLACE INTO sync_inbox (device_id, batch, part, parts, hlc, data) "
                                  "VALUES (?, ?, ?, ?, ?, ?)",
                                  {device, batch, part, parts, hlc, std::move(payload)});
              if (!kept) return Error{kept.error()};
              auto held = StoreStatement::prepare(connection,
                                                  "SELECT data FROM sync_inbox WHERE device_id = ? AND batch = ? "
                                                  "ORDER BY part");
              if (!held) return Error{held.error()};
              held.value().bind(1, device).bind(2, batch);
              std::int64_t count = 0;
              payload.clear();
              while (held.value().step() == SQLITE_ROW) {
                Bytes piece = held.value().blob(0);
                payload.insert(payload.end(), piece.begin(), piece.end());
                ++count;
              }
              if (count < parts) continue;  // the rest is still on its way
              if (auto gone =
                      run_sql(connection, "DELETE FROM sync_inbox WHERE device_id = ? AND batch = ?", {device, batch});
                  !gone) {
                return Error{gone.error()};
              }
            }
            auto changes = decompress(payload, kMaxChangesBytes);
            if (!changes) return Error{changes.error()};
            auto report = apply_batch(connection, changes.value(), hlc);
            if (!report) return Error{report.error()};
            changed = changed || report.value().changed;
            ++applied;
            if (auto noted = run_sql(connection, "INSERT OR REPLACE INTO sync_seen (device_id, batch) VALUES (?, ?)",
                                     {device, batch});
                !noted) {
              return Error{noted.error()};
            }
            if (hlc > state.hlc) state.hlc = hlc;  // later readings here come after it
          }
          auto moved = run_sql(connection, "UPDATE sync_state SET last_seq = ?, hlc = ? WHERE id = 1",
                               {state.last_seq, state.hlc});
          if (!moved) return Error{moved.error()};
          return json(nullptr);
        });
        if (!written) return written;
        auto flagged = count_of(connection, "SELECT count(*) FROM sync_split_flags");
        if (!flagged) return Error{flagged.error()};
        return json{{"lastSeq", state.last_seq},
                    {"applied", applied},
                    {"changed", changed},
                    {"flaggedSplits", flagged.value()}};
      },
      std::move(done));
}

void BudgetSyncService::leave(std::string db, Done done) {
  sql_.run_on(
      db,
      [this, db](sqlite3* connection) -> Result<json> {
        auto state = read_sync_state(connection);
        if (!state) return Error{state.error()};
        sql_.capture_changes(db, false);
        auto cleared = sql::in_write_transaction(connection, [&]() -> Result<json> {
          if (auto emptied = clear_tables(connection, kSyncTables); !emptied) return Error{emptied.error()};
          return json(nullptr);
        });
        if (!cleared) return cleared;
        if (state.value()) {
          if (auto forgotten = keys_.forget(state.value()->budget_id); !forgotten) return Error{forgotten.error()};
        }
        return json{{"enabled", false}};
      },
      std::move(done));
}

}  // namespace tallyfern::budget_sync
