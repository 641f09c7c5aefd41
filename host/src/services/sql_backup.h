#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tallyfern::sql {

// Copies the database of source, page by page, into a new file at target
// through SQLite's online backup: a consistent copy that, unlike VACUUM
// INTO, rebuilds no index. A target that exists already is refused; a copy
// that fails leaves no file behind.
Result<bool> copy_database(sqlite3* source, const std::filesystem::path& target);

// Runs PRAGMA quick_check on the database file at path, opened read-only.
// Fails with what the check found when it is not "ok".
Result<bool> quick_check(const std::filesystem::path& path);

// Whether `name` is one the pages may give a kept backup: "backup-", then
// letters, digits and dashes, ".db"; no longer than 100 characters.
bool is_backup_name(std::string_view name);

}  // namespace tallyfern::sql
