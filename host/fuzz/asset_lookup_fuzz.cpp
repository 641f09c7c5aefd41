// Any request path: percent-decoding and the lookup's fallbacks must answer
// something from the table or nothing, never read outside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/asset_lookup.h"
#include "fake_asset_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tallyfern::testing::FakeAssetSource pages({
      {"index.html", "<!doctype html>start"},
      {"banks-link.html", "<p>link</p>"},
      {"js/db.js", "export {}"},
  });
  std::string_view path(reinterpret_cast<const char*>(data), size);
  tallyfern::percent_decode(path);
  auto asset = tallyfern::lookup_asset(pages, path);
  if (!asset || asset->bytes.empty()) __builtin_trap();
  tallyfern::mime_type_for(path, path);
  return 0;
}
