#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/result.h"

namespace tallyfern {

// The undo history of one store, kept in its table undo_steps (the pages'
// migrations create it). Every user action that writes becomes one step: the
// changeset SQLite's session extension records while the action's statements
// run, stored in the same transaction as the statements. Undo applies a step's
// inverse, redo the step itself; either is refused, and the step dropped, when
// the rows it touches have changed since in a way it cannot apply over.
//
// Steps form one line ordered by position: the done ones below, the undone
// ones (the redo branch) above them. Only tables with a declared primary key
// are recorded, which every table of the app has.
//
// Works on one connection that it leaves in autocommit mode; every call is one
// BEGIN IMMEDIATE transaction. Errors carry SQLite's message.
class SqlHistory {
 public:
  enum class Kind { kPage, kSync };

  struct Step {
    std::string token;  // made by the page per user action; calls with one token become one step
    std::string label;  // what the user sees, e.g. "assign 12 transactions to Groceries"
    Kind kind = Kind::kPage;
  };

  // Beyond these the oldest steps go.
  static constexpr std::size_t kMaxSteps = 200;
  static constexpr std::int64_t kMaxBytes = std::int64_t{64} << 20;

  // Runs a call's own statements (the page's, or an undo's apply) inside the
  // history's transaction; the default runs them as they are.
  using Around = std::function<Result<nlohmann::json>(const std::function<Result<nlohmann::json>()>&)>;

  explicit SqlHistory(sqlite3* connection, Around around = nullptr)
      : connection_(connection), around_(std::move(around)) {}

  // Runs work (the page's statements on this connection) inside one
  // transaction while a session records every table of "main" but the
  // history's own, then stores what changed as step, or adds it to the newest
  // step of the same token, and commits. Answers work's own answer, read
  // before the history is written. A failure anywhere, including a store
  // without undo_steps, rolls everything back.
  Result<nlohmann::json> record(const Step& step, const std::function<Result<nlohmann::json>()>& work);

  // Undoes the newest done step: {"outcome": "undone", "label", "kind"},
  // {"outcome": "refused", "label", "kind", "table", "changedBySync"} when a
  // row it touches has changed since (nothing is applied and the step is
  // dropped), or {"outcome": "empty"}.
  Result<nlohmann::json> undo();
  // Redoes the oldest undone step; answers as undo with "redone". A refused
  // redo drops the step and every undone step above it.
  Result<nlohmann::json> redo();
  // {"undo": {"label", "kind"} | null, "redo": {"label", "kind"} | null}: what
  // undo and redo would take next.
  Result<nlohmann::json> peek();

 private:
  enum class Direction { kUndo, kRedo };
  Result<nlohmann::json> move(Direction direction);

  Result<nlohmann::json> around(const std::function<Result<nlohmann::json>()>& work) const {
    return around_ ? around_(work) : work();
  }

  sqlite3* connection_;
  Around around_;
};

}  // namespace tallyfern
