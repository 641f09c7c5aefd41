#pragma once

#include <sqlite3.h>

#include <span>
#include <string>

#include "core/result.h"

namespace tallyfern::budget_sync {

struct ApplyReport {
  bool changed = false;  // whether any row of the store changed
};

// Applies a batch another computer made, stamped with its clock reading hlc,
// inside the caller's transaction, so that every computer ends with the same
// rows whatever order they saw the batches in:
// - the same field changed on two computers keeps the change with the later
//   reading, field by field;
// - a deleted row stays deleted: an edit of it, older or not, is dropped;
// - two rows that claim the same unique value (the same month's budget made
//   on two computers) become one: the one made first stays, the rows that
//   pointed at the other point at it, and later changes to the other go to it;
// - a transaction whose split parts no longer add up to its amount is listed
//   in sync_split_flags for the user, and leaves the list when they do again.
// Fails with a sentence for the user on a change this store's tables cannot
// hold (a newer version of the app made it).
Result<ApplyReport> apply_batch(sqlite3* db, std::span<const unsigned char> changeset, const std::string& hlc);

}  // namespace tallyfern::budget_sync
