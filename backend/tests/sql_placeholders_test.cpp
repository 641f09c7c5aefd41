#include "storage/sql_placeholders.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tallyfern::backend {
namespace {

TEST(NumberedPlaceholders, RewritesSqlitePlaceholdersAndLeavesQuotedTextAlone) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"SELECT 1", "SELECT 1"},
      {"WHERE a = ?1 AND b >= ?1", "WHERE a = $1 AND b >= $1"},
      {"VALUES (?, ?, ?)", "VALUES ($1, $2, $3)"},
      // A bare ? after a numbered one takes the next number, as in SQLite.
      {"?2 ? ?10 ?", "$2 $3 $10 $11"},
      {"WHERE s = 'what?' AND t = ?", "WHERE s = 'what?' AND t = $1"},
      {"WHERE s = 'it''s ?1' AND t = ?1", "WHERE s = 'it''s ?1' AND t = $1"},
      {"SELECT \"odd?name\" FROM t WHERE x = ?", "SELECT \"odd?name\" FROM t WHERE x = $1"},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2"},
      {"WHERE s = 'unterminated ?", "WHERE s = 'unterminated ?"},
  };
  for (const auto& [sqlite, postgres] : cases) EXPECT_EQ(numbered_placeholders(sqlite), postgres) << sqlite;
}

}  // namespace
}  // namespace tallyfern::backend
