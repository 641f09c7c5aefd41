/*
 * Checks how app_links picks the links of one scheme out of a command line: the scheme matches in
 * any letter case, and the links found keep their spelling and order.
 */
#include "core/deep_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyfern {
namespace {

TEST(AppLinks, TakesOnlyValidLinksOfTheAppSchemeInTheirOrder) {
  const std::vector<std::string> arguments = {
      "--verbose",
      "tallyfern://plaid-link-success?public_token=public-sandbox-1",
      "https://example.com/",
      "TallyFern:plaid-link-exit",
      "tallyfern:",
      "tallyfernx:plaid-link-exit",
      "tally",
      "tallyfern:\xff",
      "tallyfern:\xc3\xa9t\xc3\xa9",
      "",
  };
  // "tallyfernx:" fails because the colon must follow the scheme directly, "tallyfern:" because
  // nothing comes after it, and \xff because it is not valid UTF-8, while \xc3\xa9 is.
  const std::vector<std::string> expected = {
      "tallyfern://plaid-link-success?public_token=public-sandbox-1",
      "TallyFern:plaid-link-exit",
      "tallyfern:\xc3\xa9t\xc3\xa9",
  };
  EXPECT_EQ(app_links(arguments, "tallyfern"), expected);
}

TEST(AppLinks, AnArgumentListWithoutLinksGivesNone) {
  const std::vector<std::string> arguments = {"/usr/bin/tallyfern", "--automation", "tallyfern"};
  EXPECT_TRUE(app_links(arguments, "tallyfern").empty());
  EXPECT_TRUE(app_links({}, "tallyfern").empty());
}

}  // namespace
}  // namespace tallyfern
