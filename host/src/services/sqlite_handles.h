#pragma once

// The session types are declared only when the target defines
// SQLITE_ENABLE_SESSION and SQLITE_ENABLE_PREUPDATE_HOOK (see CMakeLists.txt).
#include <sqlite3.h>

#include <memory>

namespace tallyfern {

struct SqliteClose {
  // close_v2 defers the close while a statement is still alive instead of failing.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct SqliteFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

struct SqliteSessionDelete {
  void operator()(sqlite3_session* session) const { sqlite3session_delete(session); }
};

struct SqliteChangegroupDelete {
  void operator()(sqlite3_changegroup* group) const { sqlite3changegroup_delete(group); }
};

struct SqliteChangesetFinalize {
  void operator()(sqlite3_changeset_iter* iter) const { sqlite3changeset_finalize(iter); }
};

// Buffers that SQLite hands out, such as changesets.
struct SqliteFree {
  void operator()(void* memory) const { sqlite3_free(memory); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;
using SqliteSession = std::unique_ptr<sqlite3_session, SqliteSessionDelete>;
using SqliteChangegroup = std::unique_ptr<sqlite3_changegroup, SqliteChangegroupDelete>;
using SqliteBuffer = std::unique_ptr<void, SqliteFree>;
using SqliteChangesetIter = std::unique_ptr<sqlite3_changeset_iter, SqliteChangesetFinalize>;

}  // namespace tallyfern
