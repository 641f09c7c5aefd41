#include "services/answer_body.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tallyfern::backend {
namespace {

struct Case {
  nlohmann::json value;
  std::map<std::string, std::string> ready;
};

// Whatever the members, the text is the one of the object with the ready
// members parsed into it: the answer a client gets does not change. Ready
// text is as nlohmann::json writes it (UTF-8 as is, no spaces).
TEST(AnswerBody, DumpsAsTheObjectWithTheReadyMembersParsedIn) {
  const Case cases[] = {
      {nlohmann::json::object(), {}},
      {{{"b", 1}, {"status", "success"}}, {}},
      {nlohmann::json::object(), {{"added", R"([{"a":1.5,"b":null}])"}}},
      {{{"has_more", true}, {"next_cursor", "c"}, {"status", "success"}},
       {{"added", "[]"}, {"modified", "[{\"x\":\"\xC3\xA9\"}]"}, {"removed", R"([{"id":"t"}])"}}},
      {{{"z", 1}}, {{"a", "[]"}}},
      {{{"a", 1}}, {{"z", "{}"}}},
      {{{"same", "replaced"}, {"other", 2}}, {{"same", R"(["ready"])"}}},
      {{{"quote\"key", "v"}}, {{"\u00e9\n", "1"}}},
  };
  for (const auto& [value, ready] : cases) {
    AnswerBody body(value);
    auto expected = value;
    for (const auto& [key, text] : ready) {
      body.set_ready(key, text);
      expected[key] = nlohmann::json::parse(text);
    }
    EXPECT_EQ(body.dump(), expected.dump()) << value.dump();
  }
}

TEST(AnswerBody, ReplacesInvalidUtf8InValues) {
  const AnswerBody body(nlohmann::json{{"name", std::string("a\xFF")}});
  EXPECT_EQ(body.dump(), "{\"name\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tallyfern::backend
