/*
 * Exercises KeyringService against a running keyring and uses libsecret directly as a second view
 * of what was stored. The fixture clears the application's items, then sends each call through a
 * MainLoopQueue, so a helper returns only once the answer has run on the test thread. The thread
 * test swaps that queue for its own dispatcher, which fixes the order in which worker and test
 * thread let go of a completion. Every test skips unless TALLYFERN_PRIVATE_KEYRING is set.
 */
#include "services/keyring_service.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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
  // The list owns a reference to each item, so both nodes and items are released. An empty result
  // is a null list, which unique_ptr never passes here.
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

std::vector<std::string> item_labels() {
  GError* raw_error = nullptr;
  // Without SECRET_SEARCH_ALL libsecret returns only the first match, and a duplicate item would
  // go unnoticed.
  std::unique_ptr<GList, ListFree> items(secret_password_search_sync(
      &kByApplication, SECRET_SEARCH_ALL, nullptr, &raw_error, "application", config::kIdentifier, nullptr));
  GErrorPtr error(raw_error);
  // The message is streamed only when the expectation fails, so a null error is not dereferenced.
  EXPECT_FALSE(error) << error->message;
  std::vector<std::string> labels;
  for (GList* item = items.get(); item; item = item->next) {
    // libsecret hands over a newly allocated string, which GPtr frees after the copy is made.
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
    // The result is ignored because clearing an empty keyring returns false, which is a normal
    // start.
    secret_password_clear_sync(&kByApplication, nullptr, nullptr, "application", config::kIdentifier, nullptr);
  }

  // The outer Result carries a failure, while the inner optional is empty when the keyring simply
  // has no item.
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

// A completion holds the page's reply, whose WebKit objects may be released
// only on the main thread. The dispatcher here waits until the test thread has
// run and dropped the completion, so anything the worker kept is dropped last.
TEST(KeyringServiceThreads, ACompletionIsReleasedOnTheThreadThatRunsIt) {
  if (!std::getenv("TALLYFERN_PRIVATE_KEYRING")) GTEST_SKIP() << "run through with_keyring.sh";
  // Held through a shared_ptr captured by the callback, so the destructor runs on whichever thread
  // drops the last copy.
  struct ReleaseWitness {
    std::thread::id* released_on;
    ~ReleaseWitness() { *released_on = std::this_thread::get_id(); }
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> pending;
  bool ran = false;
  // This runs on the service's worker and keeps it from returning until ran is set, so any copy of
  // the callback it still holds outlives the test thread's.
  KeyringService keyring([&](std::function<void()> completion) {
    std::unique_lock lock(mutex);
    pending = std::move(completion);
    changed.notify_all();
    changed.wait(lock, [&] { return ran; });
  });
  const std::function<void(std::shared_ptr<ReleaseWitness>)> calls[] = {
      [&](auto witness) { keyring.read([witness](auto) {}); },
      [&](auto witness) { keyring.replace("{}", [witness](auto) {}); },
  };
  for (const auto& call : calls) {
    std::thread::id released_on;
    call(std::make_shared<ReleaseWitness>(&released_on));
    std::function<void()> completion;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return pending != nullptr; });
      // A moved-from std::function has an unspecified value, so the slot is set to null explicitly
      // for the next wait.
      completion = std::exchange(pending, nullptr);
    }
    completion();
    // Must come before ran is set: a copy kept by the worker would then be the last one and would
    // record the worker's id.
    completion = nullptr;
    {
      std::lock_guard lock(mutex);
      ran = true;
    }
    changed.notify_all();
    // The next call is made only once the worker has finished this one.
    keyring.read([](auto) {});
    {
      std::unique_lock lock(mutex);
      // ran is still true here, so the dispatcher passes through without giving up the lock. Once
      // pending is visible it has left its wait, and resetting ran below cannot trap it.
      changed.wait(lock, [&] { return pending != nullptr; });
      pending = nullptr;
    }
    EXPECT_EQ(released_on, std::this_thread::get_id());
    std::lock_guard lock(mutex);
    ran = false;
  }
  // Declared last, this guard unlocks before the destructor of keyring runs.
  std::lock_guard lock(mutex);
  ran = true;  // lets any later completion through while the worker stops
}

}  // namespace
}  // namespace tallyfern
