#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/database.h"

namespace tallyfern::backend::sandbox {

// Sync positions as opaque cursors. A cursor carries the sequence number and
// a keyed hash over it and the connection, so a cursor is only accepted for
// the connection it was made for and cannot be made up by a client. The key
// lives in the database (table bank_secrets), so cursors survive restarts.
class SyncCursors {
 public:
  explicit SyncCursors(Connection& db);

  std::string encode(std::string_view external_id, std::int64_t sequence) const;
  // The sequence number, or nullopt when the text is not a cursor of ours for
  // this connection.
  std::optional<std::int64_t> decode(std::string_view external_id, std::string_view cursor) const;

 private:
  std::string key_;
};

}  // namespace tallyfern::backend::sandbox
