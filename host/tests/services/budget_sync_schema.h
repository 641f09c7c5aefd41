#pragma once

namespace tallyfern::testing {

// Budget sync's tables as the pages' migration creates them.
inline constexpr char kBudgetSyncSchema[] = R"(
CREATE TABLE sync_state (id INTEGER PRIMARY KEY CHECK (id = 1), budget_id TEXT NOT NULL, device_id TEXT NOT NULL,
  device_number INTEGER NOT NULL, last_seq INTEGER NOT NULL DEFAULT 0, hlc TEXT NOT NULL DEFAULT '',
  sent_batch INTEGER NOT NULL DEFAULT 0, sent_part INTEGER NOT NULL DEFAULT -1, enabled_at TEXT NOT NULL);
CREATE TABLE sync_outbox (id INTEGER PRIMARY KEY, hlc TEXT NOT NULL, changeset BLOB NOT NULL);
CREATE TABLE sync_inbox (device_id TEXT NOT NULL, batch INTEGER NOT NULL, part INTEGER NOT NULL, parts INTEGER NOT NULL,
  hlc TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY (device_id, batch, part)) WITHOUT ROWID;
CREATE TABLE sync_clocks (tbl TEXT NOT NULL, pk TEXT NOT NULL, col TEXT NOT NULL, hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (tbl, pk, col)) WITHOUT ROWID;
CREATE TABLE sync_seen (device_id TEXT PRIMARY KEY, batch INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE sync_aliases (tbl TEXT NOT NULL, from_pk TEXT NOT NULL, to_pk TEXT NOT NULL,
  PRIMARY KEY (tbl, from_pk)) WITHOUT ROWID;
CREATE TABLE sync_split_flags (transaction_id INTEGER PRIMARY KEY, flagged_at TEXT NOT NULL);
)";

}  // namespace tallyfern::testing
