#include "services/keyring_service.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "app_config.h"
#include "core/gobject_ptr.h"
#include "main_loop_queue.h"

namespace tallyfern {
namespace {

// Finds the application's items the way another tool would, by attribute.
const SecretSchema kByApplication = {
    "test",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

std::vector<std::string> item_labels() {
  GError* raw_error = nullptr;
  std::unique_ptr<GList, ListFree> items(secret_password_search_sync(
      &kByApplication, SECRET_SEARCH_ALL, nullptr, &raw_error, "application", config::kIdentifier, nullptr));
  GErrorPtr error(raw_error);
  EXPECT_FALSE(error) << error->message;
  std::vector<std::string> labels;
  for (GList* item = items.get(); item; item = item->next) {
    GPtr<gchar> label(secret_retrievable_get_label(SECRET_RETRIEVABLE(item->data)));
    labels.emplace_back(label.get());
  }
  return labels;
}

class KeyringServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never touch the developer's own keyring: with_keyring.sh provides one.
    if (!std::getenv("TALLYFERN_PRIVATE_KEYRING")) GTEST_SKIP() << "run through with_keyring.sh";
    secret_password_clear_sync(&kByApplication, nullptr, nullptr, "application", config::kIdentifier, nullptr);
  }

  Result<std::optional<std::string>> read() {
    return loop_.await<std::optional<std::string>>([&](auto done) { keyring_.read(done); });
  }
  Status replace(const std::string& text) {
    return loop_.await<std::monostate>([&](auto done) { keyring_.replace(text, done); });
  }

  testing::MainLoopQueue loop_;
  KeyringService keyring_{loop_.dispatcher()};
};

TEST_F(KeyringServiceTest, ReadsNothingWhileThereIsNoItem) {
  auto text = read();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), std::nullopt);
}

TEST_F(KeyringServiceTest, ReplaceCreatesTheItemAndThenUpdatesItInPlace) {
  ASSERT_TRUE(replace(R"({"access_token":"first"})").ok());
  EXPECT_EQ(read().value(), R"({"access_token":"first"})");
  EXPECT_EQ(item_labels(), std::vector<std::string>{"Tallyfern session"});

  ASSERT_TRUE(replace(R"({"access_token":"second"})").ok());
  EXPECT_EQ(read().value(), R"({"access_token":"second"})");
  EXPECT_EQ(item_labels(), std::vector<std::string>{"Tallyfern session"}) << "still one item";
}

}  // namespace
}  // namespace tallyfern
