#pragma once

namespace tallyfern::testing {

// The history table as the pages' migration creates it.
inline constexpr char kUndoStepsSchema[] = R"(
CREATE TABLE undo_steps (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  position INTEGER NOT NULL,
  token TEXT NOT NULL,
  label TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'page',
  changeset BLOB NOT NULL,
  undone INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX index_undo_steps_on_position ON undo_steps (position);
)";

}  // namespace tallyfern::testing
