#pragma once

#include <string_view>

namespace tallyfern {

// A database export is written as a snapshot file in the data directory and
// read back by the page through the app's scheme, under this path followed by
// the file's name: the bridge carries text, and tens of megabytes of Base64
// text took longer to cross than the snapshot took to write.
inline constexpr std::string_view kExportSnapshotPath = "/exports/";

// Whether `name` is one the database backend gives a snapshot:
// "export-", digits, "-", digits and lower-case letters, ".db". Nothing else
// in the data directory is served.
bool is_export_snapshot_name(std::string_view name);

}  // namespace tallyfern
