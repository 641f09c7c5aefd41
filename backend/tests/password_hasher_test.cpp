#include "services/password_hasher.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tallyfern::backend {
namespace {

class PasswordHasherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(PasswordHasherTest, HashesAndVerifies) {
  PasswordHasher hasher(1, 1);
  const auto hash = hasher.hash("correct horse");
  EXPECT_TRUE(hasher.verify(hash, "correct horse"));
  EXPECT_FALSE(hasher.verify(hash, "wrong horse"));
  hasher.verify_nothing("anything");
}

TEST_F(PasswordHasherTest, RefusesPastItsThreadsAndWaitingListAndFreesUnusedTurns) {
  PasswordHasher hasher(1, 1);
  auto first = hasher.reserve();
  auto second = hasher.reserve();
  EXPECT_THROW(hasher.reserve(), HashingBusy);
  EXPECT_THROW(hasher.hash("x"), HashingBusy);
  { const auto unused = std::move(first); }
  EXPECT_NO_THROW(std::move(second).verify_nothing("x"));
  auto third = hasher.reserve();
  auto fourth = hasher.reserve();
  EXPECT_THROW(hasher.reserve(), HashingBusy);
}

TEST_F(PasswordHasherTest, ManyCallersGetAnAnswerOrBusyAndNoneWaitsForever) {
  PasswordHasher hasher(2, 2);
  std::atomic<int> answered = 0;
  std::atomic<int> busy = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&] {
      try {
        hasher.verify_nothing("guess");
        ++answered;
      } catch (const HashingBusy&) {
        ++busy;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered + busy, 16);
  EXPECT_GE(answered, 1);
  // Once they are done, every place is free again.
  auto a = hasher.reserve();
  auto b = hasher.reserve();
  auto c = hasher.reserve();
  auto d = hasher.reserve();
  EXPECT_THROW(hasher.reserve(), HashingBusy);
}

}  // namespace
}  // namespace tallyfern::backend
