#include "budget_sync/budget_sync_store.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "budget_sync/budget_sync_ids.h"
#include "services/clock.h"
#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

// Unfinished snapshot uploads older than this are dropped.
constexpr std::int64_t kUploadLifetimeMs = 3600 * 1000;

// A request refused inside a transaction: thrown so that nothing it did is
// kept, and answered as an error body.
class Refused : public std::runtime_error {
 public:
  Refused(int status, const std::string& error, std::string code, nlohmann::json extra = nlohmann::json::object())
      : std::runtime_error(error), status_(status), code_(std::move(code)), extra_(std::move(extra)) {}

  SyncAnswer answer() const {
    nlohmann::json body = extra_;
    body["error"] = what();
    body["code"] = code_;
    return {status_, std::move(body)};
  }

 private:
  int status_;
  std::string code_;
  nlohmann::json extra_;
};

Refused unknown_budget() { return {404, "That synced budget was not found.", "not_found"}; }

Refused invalid(const std::string& error) { return {400, error, "invalid_request"}; }

template <typename Body>
SyncAnswer answering(Body&& body) {
  try {
    return body();
  } catch (const Refused& refused) {
    return refused.answer();
  }
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string locked(Connection& c, std::string_view sql) { return std::string(sql) + std::string(c.row_lock()); }

struct BudgetRow {
  std::string key_envelope;
  std::int64_t head_seq = 0;
  std::int64_t snapshot_seq = 0;
  std::int64_t snapshot_parts = 0;
  std::optional<std::string> snapshot_upload;
  std::int64_t compacted_seq = 0;
};

// Takes the account's turn for a write: its users row stays locked until
// the transaction ends.
void lock_account(Connection& c, std::int64_t account) {
  auto row = c.query(locked(c, "SELECT id FROM users WHERE id = ?1"), account);
  if (!row.step()) throw unknown_budget();
}

// The account's budget, or a 404 refusal for any other budget.
BudgetRow owned_budget(Connection& c, std::int64_t account, const std::string& budget_id, bool for_update) {
  constexpr std::string_view kSql =
      "SELECT key_envelope, head_seq, snapshot_seq, snapshot_parts, snapshot_upload, compacted_seq"
      " FROM budget_sync_budgets WHERE id = ?1 AND user_id = ?2";
  auto row = c.query(for_update ? locked(c, kSql) : std::string(kSql), budget_id, account);
  if (!row.step()) throw unknown_budget();
  BudgetRow budget{row.text(0), row.int64(1), row.int64(2), row.int64(3), std::nullopt, row.int64(5)};
  if (!row.is_null(4)) budget.snapshot_upload = row.text(4);
  return budget;
}

// Refuses a device that is not the budget's, or that was removed.
void check_device(Connection& c, const std::string& budget_id, const std::string& device_id) {
  auto row = c.query("SELECT removed FROM budget_sync_devices WHERE id = ?1 AND budget_id = ?2", device_id, budget_id);
  if (!row.step()) throw Refused(404, "That computer is not part of this synced budget.", "unknown_device");
  if (row.int64(0) != 0) throw Refused(403, "This computer was removed from the synced budget.", "device_removed");
}

std::int64_t account_bytes(Connection& c, std::int64_t account) {
  auto row = c.query("SELECT coalesce(sum(stored_bytes), 0) FROM budget_sync_budgets WHERE user_id = ?1", account);
  return row.step() ? row.int64(0) : 0;
}

// Drops the account's unfinished snapshot uploads that are past their
// lifetime, and their bytes from the quota.
void drop_stale_uploads(Connection& c, std::int64_t account) {
  const auto cutoff = now_ms() - kUploadLifetimeMs;
  std::vector<std::pair<std::string, std::int64_t>> stale;
  {
    auto rows = c.query(
        "SELECT p.budget_id, sum(length(p.data)) FROM budget_sync_snapshot_parts p"
        " JOIN budget_sync_budgets b ON b.id = p.budget_id"
        " WHERE b.user_id = ?1 AND p.created_ms < ?2 AND p.upload_id <> coalesce(b.snapshot_upload, '')"
        " GROUP BY p.budget_id",
        account, cutoff);
    while (rows.step()) stale.emplace_back(rows.text(0), rows.int64(1));
  }
  for (const auto& [budget_id, bytes] : stale) {
    c.query(
         "DELETE FROM budget_sync_snapshot_parts WHERE budget_id = ?1 AND created_ms < ?2 AND upload_id <>"
         " coalesce((SELECT snapshot_upload FROM budget_sync_budgets WHERE id = ?1), '')",
         budget_id, cutoff)
        .run();
    c.query("UPDATE budget_sync_budgets SET stored_bytes = stored_bytes - ?2 WHERE id = ?1", budget_id, bytes).run();
  }
}

// Refuses `adding` more bytes when the account's stored bytes would pass
// the quota, after dropping the uploads that have run out.
void check_quota(Connection& c, std::int64_t account, std::int64_t adding, std::int64_t quota) {
  if (account_bytes(c, account) + adding <= quota) return;
  drop_stale_uploads(c, account);
  if (account_bytes(c, account) + adding <= quota) return;
  throw Refused(413, "This account's synced budgets are full, so no more changes can be stored.", "budget_sync_quota");
}

nlohmann::json device_json(const Statement& row) {
  // Columns: id, number, name, created_at, last_seen_at, removed.
  return {{"id", row.text(0)},
          {"number", row.int64(1)},
          {"name", row.text(2)},
          {"createdAt", row.text(3)},
          {"lastSeenAt", row.is_null(4) ? nlohmann::json(nullptr) : nlohmann::json(row.text(4))},
          {"removed", row.int64(5) != 0}};
}

constexpr std::string_view kDeviceColumns = "id, number, name, created_at, last_seen_at, removed";

}  // namespace

SyncAnswer BudgetSyncStore::create_budget(std::int64_t account, const std::string& key_envelope,
                                          const std::string& device_name) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      return c.transaction([&] {
        lock_account(c, account);
        auto count = c.query("SELECT count(*) FROM budget_sync_budgets WHERE user_id = ?1", account);
        if (count.step() && count.int64(0) >= static_cast<std::int64_t>(kMostBudgets)) {
          throw Refused(409, "This account already keeps 8 synced budgets, the most it can.", "budget_sync_budgets");
        }
        const auto budget_id = new_budget_sync_id();
        const auto device_id = new_budget_sync_id();
        const auto now = iso8601_utc();
        c.query("INSERT INTO budget_sync_budgets (id, user_id, key_envelope, created_at) VALUES (?1, ?2, ?3, ?4)",
                budget_id, account, key_envelope, now)
            .run();
        c.query("INSERT INTO budget_sync_devices (id, budget_id, number, name, created_at) VALUES (?1, ?2, 0, ?3, ?4)",
                device_id, budget_id, device_name, now)
            .run();
        return SyncAnswer{
            201, {{"budgetId", budget_id}, {"device", {{"id", device_id}, {"number", 0}, {"name", device_name}}}}};
      });
    });
  });
}

SyncAnswer BudgetSyncStore::list_budgets(std::int64_t account) const {
  return db_.with([&](Connection& c) {
    auto rows = c.query(
        "SELECT b.id, b.created_at, b.head_seq, b.snapshot_seq,"
        " (SELECT count(*) FROM budget_sync_devices d WHERE d.budget_id = b.id AND d.removed = 0)"
        " FROM budget_sync_budgets b WHERE b.user_id = ?1 ORDER BY b.created_at DESC, b.id DESC",
        account);
    auto budgets = nlohmann::json::array();
    while (rows.step()) {
      budgets.push_back({{"budgetId", rows.text(0)},
                         {"createdAt", rows.text(1)},
                         {"headSeq", rows.int64(2)},
                         {"snapshotSeq", rows.int64(3)},
                         {"devices", rows.int64(4)}});
    }
    return SyncAnswer{200, {{"budgets", std::move(budgets)}}};
  });
}

SyncAnswer BudgetSyncStore::budget(std::int64_t account, const std::string& budget_id) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      const auto budget = owned_budget(c, account, budget_id, false);
      return SyncAnswer{200,
                        {{"budgetId", budget_id},
                         {"keyEnvelope", budget.key_envelope},
                         {"headSeq", budget.head_seq},
                         {"snapshotSeq", budget.snapshot_seq},
                         {"snapshotParts", budget.snapshot_upload ? budget.snapshot_parts : 0}}};
    });
  });
}

SyncAnswer BudgetSyncStore::add_device(std::int64_t account, const std::string& budget_id,
                                       const std::string& name) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      return c.transaction([&] {
        lock_account(c, account);
        owned_budget(c, account, budget_id, true);
        // Numbers are never reused: removed devices keep theirs.
        auto next =
            c.query("SELECT coalesce(max(number), -1) + 1 FROM budget_sync_devices WHERE budget_id = ?1", budget_id);
        const std::int64_t number = next.step() ? next.int64(0) : 0;
        const auto device_id = new_budget_sync_id();
        // A joining device starts from the snapshot.
        c.query(
             "INSERT INTO budget_sync_devices (id, budget_id, number, name, created_at, seen_seq)"
             " SELECT ?1, ?2, ?3, ?4, ?5, snapshot_seq FROM budget_sync_budgets WHERE id = ?2",
             device_id, budget_id, number, name, iso8601_utc())
            .run();
        return SyncAnswer{201, {{"device", {{"id", device_id}, {"number", number}, {"name", name}}}}};
      });
    });
  });
}

SyncAnswer BudgetSyncStore::devices(std::int64_t account, const std::string& budget_id) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      owned_budget(c, account, budget_id, false);
      auto rows = c.query(
          "SELECT " + std::string(kDeviceColumns) + " FROM budget_sync_devices WHERE budget_id = ?1 ORDER BY number",
          budget_id);
      auto devices = nlohmann::json::array();
      while (rows.step()) devices.push_back(device_json(rows));
      return SyncAnswer{200, {{"devices", std::move(devices)}}};
    });
  });
}

SyncAnswer BudgetSyncStore::remove_device(std::int64_t account, const std::string& budget_id,
                                          const std::string& device_id) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      return c.transaction([&] {
        owned_budget(c, account, budget_id, true);
        c.query("UPDATE budget_sync_devices SET removed = 1 WHERE id = ?1 AND budget_id = ?2", device_id, budget_id)
            .run();
        auto row = c.query(
            "SELECT " + std::string(kDeviceColumns) + " FROM budget_sync_devices WHERE id = ?1 AND budget_id = ?2",
            device_id, budget_id);
        if (!row.step()) throw Refused(404, "That computer is not part of this synced budget.", "unknown_device");
        return SyncAnswer{200, {{"device", device_json(row)}}};
      });
    });
  });
}

SyncAnswer BudgetSyncStore::append(std::int64_t account, const std::string& budget_id, const std::string& device_id,
                                   std::int64_t after, const std::vector<std::string>& entries) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      return c.transaction([&] {
        lock_account(c, account);
        const auto budget = owned_budget(c, account, budget_id, true);
        check_device(c, budget_id, device_id);
        if (after > budget.head_seq) throw invalid("after is past the budget's head");
        if (after < budget.head_seq) {
          throw Refused(409, "This computer is behind the synced budget; it pulls the newer changes first.", "behind",
                        {{"head", budget.head_seq}});
        }
        std::int64_t bytes = 0;
        for (const auto& entry : entries) bytes += static_cast<std::int64_t>(entry.size());
        check_quota(c, account, bytes, quota_bytes_);
        const auto now = iso8601_utc();
        std::int64_t seq = budget.head_seq;
        for (const auto& entry : entries) {
          c.query("INSERT INTO budget_sync_entries (budget_id, seq, data, created_at) VALUES (?1, ?2, ?3, ?4)",
                  budget_id, ++seq, Blob{entry}, now)
              .run();
        }
        c.query("UPDATE budget_sync_budgets SET head_seq = ?2, stored_bytes = stored_bytes + ?3 WHERE id = ?1",
                budget_id, seq, bytes)
            .run();
        c.query("UPDATE budget_sync_devices SET seen_seq = ?2 WHERE id = ?1", device_id, seq).run();
        return SyncAnswer{200, {{"first", budget.head_seq + 1}, {"head", seq}}};
      });
    });
  });
}

SyncAnswer BudgetSyncStore::pull(std::int64_t account, const std::string& budget_id, const std::string& device_id,
                                 std::int64_t after, std::int64_t limit) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      // The budget row's lock keeps a compaction from dropping entries
      // between the checks and the read.
      return c.transaction([&] {
        const auto budget = owned_budget(c, account, budget_id, true);
        check_device(c, budget_id, device_id);
        if (after > budget.head_seq) throw invalid("after is past the budget's head");
        if (after < budget.compacted_seq) {
          throw Refused(410, "The changes this computer needs were replaced by a snapshot of the budget.",
                        "snapshot_required", {{"snapshotSeq", budget.snapshot_seq}});
        }
        // Sizes first, so that only the entries that fit are read whole.
        std::int64_t last = after;
        {
          std::size_t bytes = 0;
          auto sizes = c.query(
              "SELECT seq, length(data) FROM budget_sync_entries WHERE budget_id = ?1 AND seq > ?2 ORDER BY seq"
              " LIMIT ?3",
              budget_id, after, limit);
          while (sizes.step()) {
            bytes += static_cast<std::size_t>(sizes.int64(1));
            if (last > after && bytes > kMostPullBytes) break;
            last = sizes.int64(0);
          }
        }
        auto entries = nlohmann::json::array();
        auto rows = c.query(
            "SELECT seq, data, created_at FROM budget_sync_entries WHERE budget_id = ?1 AND seq > ?2 AND seq <= ?3"
            " ORDER BY seq",
            budget_id, after, last);
        while (rows.step()) {
          entries.push_back(
              {{"seq", rows.int64(0)}, {"data", base64_encode(rows.blob(1))}, {"createdAt", rows.text(2)}});
        }
        // A pull asks from what the device has taken in so far.
        c.query(
             "UPDATE budget_sync_devices SET last_seen_at = ?2, seen_seq = CASE WHEN seen_seq > ?3 THEN seen_seq ELSE "
             "?3 END WHERE id = ?1",
             device_id, iso8601_utc(), after)
            .run();
        return SyncAnswer{
            200, {{"entries", std::move(entries)}, {"head", budget.head_seq}, {"more", last < budget.head_seq}}};
      });
    });
  });
}

std::int64_t BudgetSyncStore::head(const std::string& budget_id) const {
  return db_.with([&](Connection& c) {
    auto row = c.query("SELECT head_seq FROM budget_sync_budgets WHERE id = ?1", budget_id);
    return row.step() ? row.int64(0) : 0;
  });
}

SyncAnswer BudgetSyncStore::put_snapshot_part(std::int64_t account, const SnapshotPart& part) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      return c.transaction([&] {
        lock_account(c, account);
        const auto budget = owned_budget(c, account, part.budget_id, true);
        check_device(c, part.budget_id, part.device_id);
        // A part sent again after its upload finished (the answer was lost).
        if (budget.snapshot_upload == part.upload_id) return SyncAnswer{200, {{"complete", true}}};
        if (part.seq > budget.head_seq) throw invalid("seq is past the budget's head");
        if (part.seq < budget.snapshot_seq) throw invalid("seq is older than the budget's snapshot");
        drop_stale_uploads(c, account);

        std::int64_t held = 0;
        std::int64_t replaced = 0;
        {
          auto rows = c.query(
              "SELECT part, parts, seq, length(data) FROM budget_sync_snapshot_parts"
              " WHERE budget_id = ?1 AND upload_id = ?2",
              part.budget_id, part.upload_id);
          while (rows.step()) {
            if (rows.int64(1) != part.parts || rows.int64(2) != part.seq) {
              throw invalid("parts and seq must be those of the upload's other parts");
            }
            if (rows.int64(0) == part.part) {
              replaced = rows.int64(3);
            } else {
              ++held;
            }
          }
        }
        const auto bytes = static_cast<std::int64_t>(part.data.size());
        check_quota(c, account, bytes - replaced, quota_bytes_);
        c.query(
             "INSERT INTO budget_sync_snapshot_parts (budget_id, upload_id, part, parts, seq, data, created_ms)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (budget_id, upload_id, part)"
             " DO UPDATE SET data = excluded.data, created_ms = excluded.created_ms",
             part.budget_id, part.upload_id, part.part, part.parts, part.seq, Blob{part.data}, now_ms())
            .run();
        c.query("UPDATE budget_sync_budgets SET stored_bytes = stored_bytes + ?2 WHERE id = ?1", part.budget_id,
                bytes - replaced)
            .run();
        if (held + 1 < part.parts) return SyncAnswer{200, {{"complete", false}}};

        // The upload is whole: it becomes the snapshot, the previous one
        // goes, and so do the entries it covers.
        std::int64_t freed = 0;
        if (budget.snapshot_upload) {
          auto old = c.query(
              "SELECT coalesce(sum(length(data)), 0) FROM budget_sync_snapshot_parts WHERE budget_id = ?1 AND"
              " upload_id = ?2",
              part.budget_id, *budget.snapshot_upload);
          if (old.step()) freed += old.int64(0);
          c.query("DELETE FROM budget_sync_snapshot_parts WHERE budget_id = ?1 AND upload_id = ?2", part.budget_id,
                  *budget.snapshot_upload)
              .run();
        }
        // Entries a device still has to take in stay, whatever the snapshot
        // covers: it may hold changes of its own it has yet to send, which a
        // fresh start from the snapshot would lose.
        std::int64_t through = part.seq;
        {
          auto lagging = c.query("SELECT min(seen_seq) FROM budget_sync_devices WHERE budget_id = ?1 AND removed = 0",
                                 part.budget_id);
          if (lagging.step() && !lagging.is_null(0)) through = std::min(through, lagging.int64(0));
        }
        through = std::max(through, budget.compacted_seq);
        {
          auto covered = c.query(
              "SELECT coalesce(sum(length(data)), 0) FROM budget_sync_entries WHERE budget_id = ?1 AND seq <= ?2",
              part.budget_id, through);
          if (covered.step()) freed += covered.int64(0);
        }
        c.query("DELETE FROM budget_sync_entries WHERE budget_id = ?1 AND seq <= ?2", part.budget_id, through).run();
        c.query(
             "UPDATE budget_sync_budgets SET snapshot_seq = ?2, snapshot_parts = ?3, snapshot_upload = ?4,"
             " stored_bytes = stored_bytes - ?5, compacted_seq = ?6 WHERE id = ?1",
             part.budget_id, part.seq, part.parts, part.upload_id, freed, through)
            .run();
        return SyncAnswer{200, {{"complete", true}}};
      });
    });
  });
}

SyncAnswer BudgetSyncStore::snapshot_part(std::int64_t account, const std::string& budget_id, std::int64_t part) const {
  return answering([&] {
    return db_.with([&](Connection& c) {
      const auto budget = owned_budget(c, account, budget_id, false);
      if (!budget.snapshot_upload) throw Refused(404, "This synced budget has no snapshot yet.", "no_snapshot");
      if (part >= budget.snapshot_parts) throw invalid("part must be below the snapshot's parts");
      auto row =
          c.query("SELECT data FROM budget_sync_snapshot_parts WHERE budget_id = ?1 AND upload_id = ?2 AND part = ?3",
                  budget_id, *budget.snapshot_upload, part);
      if (!row.step()) throw Refused(404, "This synced budget has no snapshot yet.", "no_snapshot");
      return SyncAnswer{200,
                        {{"seq", budget.snapshot_seq},
                         {"part", part},
                         {"parts", budget.snapshot_parts},
                         {"data", base64_encode(row.blob(0))}}};
    });
  });
}

}  // namespace tallyfern::backend
