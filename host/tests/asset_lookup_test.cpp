/*
 * Checks how a request path becomes an asset key and MIME type, first against a small in-memory
 * source and then against the assets built into the program. The table cases share one set of
 * files, chosen so that a wrong decoding, a wrong fallback order or a wrong type shows up as a
 * different key or type. Separate tests cover a source without a start document and malformed
 * percent escapes.
 */
#include "core/asset_lookup.h"

#include <gtest/gtest.h>

#include "fake_asset_source.h"

namespace tallyfern {
namespace {

using testing::FakeAssetSource;

// The length is given because the signature is exactly 8 bytes of binary data; the text after it
// stands for the rest of the file.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// The two db.js keys differ only in a doubled slash. A lookup that stripped all leading slashes or
// merged double ones would find one of them for "//js//db.js" instead of falling back to the start
// document.
FakeAssetSource pages() {
  return FakeAssetSource({
      {"index.html", "<!doctype html>start"},
      {"banks-link.html", "<p>banks</p>"},
      {"js//db.js", "export const db = 1;"},
      {"js/db.js", "single slash"},
      {"billing/index.html", "<p>billing</p>"},
      {"picture.txt", kPng},
      {"data.json", "{}"},
      {"notes.md", "# notes"},
      {"module.mjs", "export {}"},
      {"icon.ico", std::string("\0\0\1\0", 4) + "ico"},
      {"logo.svg", "<svg/>"},
  });
}

struct LookupCase {
  const char* request;
  const char* key;
  const char* mime;
};

class AssetLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookupTest, FindsTheKeyAndTypeThatTheRequestNames) {
  FakeAssetSource source = pages();
  auto asset = lookup_asset(source, GetParam().request);
  // Stops the test here on a miss, since the lines below dereference the result.
  ASSERT_TRUE(asset.has_value());
  EXPECT_EQ(asset->key, GetParam().key);
  EXPECT_EQ(asset->mime_type, GetParam().mime);
}

// "/billing" matches neither a plain file nor "billing.html", so it reaches the directory's index.
// "/budgets/2026-01" matches none of these forms and gets the start document, as a route handled
// inside the page would need.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetLookupTest,
    ::testing::Values(LookupCase{"", "index.html", "text/html"},                         // empty is the start document
                      LookupCase{"/", "index.html", "text/html"},                        // "/" leaves ""
                      LookupCase{"/banks%2Dlink.html", "banks-link.html", "text/html"},  // percent-decoded
                      LookupCase{"/banks-link", "banks-link.html", "text/html"},         // + ".html"
                      LookupCase{"/billing", "billing/index.html", "text/html"},         // + "/index.html"
                      LookupCase{"//js//db.js", "index.html",
                                 "text/html"},  // one "/" dropped: "/js//db.js" names no file
                      LookupCase{"/js/db.js", "js/db.js", "text/javascript"},
                      LookupCase{"/nothing-here", "index.html", "text/html"},  // falls back to the start document
                      LookupCase{"/budgets/2026-01", "index.html", "text/html"},
                      LookupCase{"/picture.txt", "picture.txt", "image/png"},  // signature beats extension
                      LookupCase{"/icon.ico", "icon.ico", "image/vnd.microsoft.icon"},
                      LookupCase{"/data.json", "data.json", "application/json"},
                      LookupCase{"/module.mjs", "module.mjs", "text/javascript"},
                      LookupCase{"/logo.svg", "logo.svg", "image/svg+xml"},
                      LookupCase{"/notes.md", "notes.md", "application/octet-stream"}));

TEST(AssetLookup, AnswersNothingOnlyWithoutAStartDocument) {
  // Without index.html an exact match still answers, but a miss has nothing to fall back to.
  FakeAssetSource source(FakeAssetSource::Files{{"app.js", "1"}});
  EXPECT_TRUE(lookup_asset(source, "/app.js").has_value());
  EXPECT_FALSE(lookup_asset(source, "/missing").has_value());
}

TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  // Covers hex digits in lower case: "%2f" becomes a slash.
  EXPECT_EQ(percent_decode("a%20b%2fc"), "a b/c");
  EXPECT_EQ(percent_decode("100%"), "100%");
  // "%zz" has no hex digits and "%4" is cut short, so both stay as written.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

TEST(EmbeddedAssets, HoldTheStartDocumentAndTheBuildAssetsWithScriptHashes) {
  EmbeddedAssetSource source(embedded_assets());
  auto index = lookup_asset(source, "/");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime_type, "text/html");
  EXPECT_NE(index->bytes.find("<title>Tallyfern</title>"), std::string::npos);

  // Reads from the source directly, because lookup_asset would answer a missing key with the start
  // document and hide the gap.
  for (const char* key : {"assets/tailwind.css", "assets/stimulus.min.js", "assets/chart.umd.min.js", "icon.png"})
    EXPECT_TRUE(source.read(key).has_value()) << key;
  EXPECT_EQ(lookup_asset(source, "/icon.png")->mime_type, "image/png");

  bool stimulus_hashed = false;
  for (const auto& script : embedded_script_hashes()) {
    EXPECT_TRUE(script.hash.starts_with("sha256-")) << script.key;
    // 32 bytes make 11 groups of up to three, each written as 4 characters, so 44 follow the 7 of
    // the prefix, 51 in all.
    EXPECT_EQ(script.hash.size(), 7u + 44u) << script.key;  // Base64 of 32 bytes
    // Script keys carry a leading slash here, unlike the keys passed to read() above.
    stimulus_hashed = stimulus_hashed || script.key == "/assets/stimulus.min.js";
  }
  EXPECT_TRUE(stimulus_hashed);
}

}  // namespace
}  // namespace tallyfern
