// Any request target as the loopback server receives it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/log.h"
#include "fake_asset_source.h"
#include "local_server/local_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tallyfern::testing::FakeAssetSource pages({{"index.html", "start"}, {"a/b.js", "1"}});
  // The static initialiser runs on the first input only and swaps in a sink that drops every
  // message, so later runs log nothing.
  static const bool quiet = (tallyfern::log::set_sink([](tallyfern::log::Level, std::string_view) {}), true);
  (void)quiet;
  auto answer = tallyfern::local_server::answer(pages, std::string_view(reinterpret_cast<const char*>(data), size));
  // Even an unknown target should answer 200, since the table holds the index.html fallback.
  if (answer.status != 200) __builtin_trap();
  return 0;
}
