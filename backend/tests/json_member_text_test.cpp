/*
 * Checks that json_member_text() answers a top-level member's value exactly as it was sent,
 * spacing included, and answers nothing when the member is missing or the body is not an object.
 */
#include "services/json_member_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallyfern::backend {
namespace {

struct Case {
  std::string body;
  std::optional<std::string> payload;
};

TEST(JsonMemberText, AnswersTheValueTextAsSent) {
  // Among the cases are brackets inside strings, a key written with an escape, a leading byte
  // order mark, and a repeated key, where the last one wins.
  const Case cases[] = {
      {R"({"capability":"x","payload":{"a":1},"signature":{}})", R"({"a":1})"},
      {R"({"payload":{"s":"} ] { [ \" \\"},"after":1})", R"({"s":"} ] { [ \" \\"})"},
      {R"({"capability":"payload","payload":[1,{"x":[2]}]})", R"([1,{"x":[2]}])"},
      {R"({ "payload" :  { "a" : 1 }  , "b": 2 })", R"({ "a" : 1 })"},
      {R"({"payload":"text","b":2})", R"("text")"},
      {R"({"payload":-1.5e3})", "-1.5e3"},
      {R"({"payload":null})", "null"},
      {R"({"pay\u006coad":{"escaped":"key"}})", R"({"escaped":"key"})"},
      {R"({"payload":{"first":1},"payload":{"last":2}})", R"({"last":2})"},
      {"\xEF\xBB\xBF{\"payload\":[]}", "[]"},
      {R"({"payloads":{},"nested":{"payload":1}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"payload":1}])", std::nullopt},
  };
  for (const auto& [body, payload] : cases) {
    const auto found = json_member_text(body, "payload");
    // ASSERT ends the test here on a mismatch, so an empty result is never dereferenced below.
    ASSERT_EQ(found.has_value(), payload.has_value()) << body;
    if (payload) {
      EXPECT_EQ(std::string(*found), *payload) << body;
    }
  }
}

}  // namespace
}  // namespace tallyfern::backend
