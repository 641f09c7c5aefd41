/*
 * Checks the pattern a snapshot name must match from end to end: "export-", digits, a dash,
 * lowercase letters or digits, then ".db".
 */
#include "core/export_snapshot.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace tallyfern {
namespace {

TEST(ExportSnapshotName, OnlyNamesTheBackendGivesSnapshotsAreServed) {
  // The first run of digits must not be empty, but the last part may be. Matching the whole name
  // keeps out a "-wal" ending, slashes and "..".
  const std::pair<std::string_view, bool> cases[] = {
      {"export-1734350000000-k3j9x0a.db", true},
      {"export-1-.db", true},  // a random part of no digits at all
      {"tallyfern.db", false},
      {"pending_import.db", false},
      {"export-1734350000000-k3j9x0a.db-wal", false},
      {"export-1734350000000-K3J9.db", false},
      {"export--abc.db", false},
      {"export-12a-abc.db", false},
      {"export-1-abc", false},
      {"export-1-../tallyfern.db", false},
      {"export-1-a/b.db", false},
      {"export-1-a.db/..", false},
      {"", false},
  };
  for (const auto& [name, served] : cases) EXPECT_EQ(is_export_snapshot_name(name), served) << name;
}

}  // namespace
}  // namespace tallyfern
