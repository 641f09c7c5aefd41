#pragma once

#include <sqlite3.h>

#include <filesystem>

#include "core/result.h"

namespace tallyfern::sql {

// Copies the database of source, page by page, into a new file at target
// through SQLite's online backup: a consistent copy that, unlike VACUUM
// INTO, rebuilds no index. A target that exists already is refused; a copy
// that fails leaves no file behind.
Result<bool> copy_database(sqlite3* source, const std::filesystem::path& target);

}  // namespace tallyfern::sql
