#include "services/sql_commands.h"

#include <gtest/gtest.h>

namespace tallyfern {
namespace {

using nlohmann::json;

bridge::Call call_with(json args) { return bridge::Call{"sql:batch", std::move(args), std::nullopt, "main", nullptr}; }

// The step as read, "token|label|kind", "none", or the refusal's message.
std::string read_step(json args) {
  try {
    auto step = step_arg(call_with(std::move(args)));
    if (!step) return "none";
    return step->token + "|" + step->label + "|" + (step->kind == SqlHistory::Kind::kSync ? "sync" : "page");
  } catch (const bridge::BadArgument& error) {
    return error.what();
  }
}

TEST(SqlStepArgument, AStepIsReadWithItsKindOrRefusedBeforeAnythingRuns) {
  const std::string bad_id = "argument 'step.id' must be text of 1 to 64 characters";
  const std::string bad_label = "argument 'step.label' must be text of 1 to 200 characters";
  const std::string bad_kind = "argument 'step.kind' must be \"page\" or \"sync\"";
  const std::string bad_step = "argument 'step' must be {id, label, kind}";
  const std::string long_label(200, 'x');
  std::string long_accented;
  for (int i = 0; i < 200; ++i) long_accented += "é";  // 200 characters, 400 bytes
  const std::pair<json, std::string> cases[] = {
      {json::object(), "none"},
      {{{"step", nullptr}}, "none"},
      {{{"step", {{"id", "t1"}, {"label", "assign"}}}}, "t1|assign|page"},
      {{{"step", {{"id", "t1"}, {"label", "assign"}, {"kind", nullptr}}}}, "t1|assign|page"},
      {{{"step", {{"id", "t1"}, {"label", "sync"}, {"kind", "sync"}}}}, "t1|sync|sync"},
      {{{"step", {{"id", std::string(64, 'a')}, {"label", long_label}}}},
       std::string(64, 'a') + "|" + long_label + "|page"},
      {{{"step", {{"id", "t1"}, {"label", long_accented}}}}, "t1|" + long_accented + "|page"},
      {{{"step", {{"id", std::string(65, 'a')}, {"label", "x"}}}}, bad_id},
      {{{"step", {{"id", ""}, {"label", "x"}}}}, bad_id},
      {{{"step", {{"id", 7}, {"label", "x"}}}}, bad_id},
      {{{"step", {{"label", "x"}}}}, bad_id},
      {{{"step", {{"id", "t1"}, {"label", long_label + "x"}}}}, bad_label},
      {{{"step", {{"id", "t1"}, {"label", ""}}}}, bad_label},
      {{{"step", {{"id", "t1"}, {"label", json::array({"x"})}}}}, bad_label},
      {{{"step", {{"id", "t1"}}}}, bad_label},
      {{{"step", {{"id", "t1"}, {"label", "x"}, {"kind", "Sync"}}}}, bad_kind},
      {{{"step", {{"id", "t1"}, {"label", "x"}, {"kind", 1}}}}, bad_kind},
      {{{"step", "t1"}}, bad_step},
      {{{"step", json::array({"t1", "x"})}}, bad_step},
      {{{"step", true}}, bad_step},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(read_step(args), expected) << args.dump();
}

}  // namespace
}  // namespace tallyfern
