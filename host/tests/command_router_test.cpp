/*
 * Tests how int_arg turns a JSON argument into an int, using a table of inputs with the expected
 * number or error text.
 */
#include "bridge/command_router.h"

#include <gtest/gtest.h>

#include <limits>

namespace tallyfern::bridge {
namespace {

using nlohmann::json;

// Only the arguments matter to the reader under test; the command named here is not run.
Call call_with(json args) { return Call{"window:set_size", std::move(args), std::nullopt, "main", nullptr}; }

// Returns the number or the error message as text, so one table can hold both outcomes.
std::string read_int(json args) {
  try {
    return std::to_string(int_arg(call_with(std::move(args)), "width", 800, 1, 32768));
  } catch (const BadArgument& error) {
    return error.what();
  }
}

TEST(ArgumentReaders, AWholeNumberArgumentIsRangeCheckedBeforeItBecomesAnInt) {
  const std::string refused = "argument 'width' must be a whole number from 1 to 32768";
  // A missing or null argument takes the default of 800, and 1024.0 passes because it is whole.
  // The huge values do not fit an int, so the range must be checked before narrowing. "100" and
  // true are refused rather than converted.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "800"},
      {{{"width", nullptr}}, "800"},
      {{{"width", 1}}, "1"},
      {{{"width", 32768}}, "32768"},
      {{{"width", 1024.0}}, "1024"},
      {{{"width", 0}}, refused},
      {{{"width", -5}}, refused},
      {{{"width", 32769}}, refused},
      {{{"width", 1e300}}, refused},
      {{{"width", -1e300}}, refused},
      {{{"width", 4294967296.0}}, refused},
      {{{"width", std::numeric_limits<std::int64_t>::max()}}, refused},
      {{{"width", std::numeric_limits<std::uint64_t>::max()}}, refused},
      {{{"width", 10.5}}, refused},
      {{{"width", "100"}}, refused},
      {{{"width", true}}, refused},
      {{{"width", json::array({1})}}, refused},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(read_int(args), expected) << args.dump();
}

}  // namespace
}  // namespace tallyfern::bridge
