#include <gtest/gtest.h>

#include <cctype>

#include "services/budget_sync/hlc.h"
#include "services/budget_sync/sealed_entry.h"
#include "services/budget_sync/sync_crypto.h"

namespace tallyfern::budget_sync {
namespace {

std::string bytes_text(const BudgetKey& key) { return to_base64(std::span(key.data(), BudgetKey::kSize)); }

TEST(EnvelopeTest, OpensWithThePassphraseOrTheRecoveryKeyAsTyped) {
  auto made = seal_new_envelope("correct horse battery");
  ASSERT_TRUE(made.ok()) << made.error();
  std::string typed = made.value().recovery;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::replace(typed.begin(), typed.end(), '-', ' ');

  for (const std::string& secret : {std::string("correct horse battery"), made.value().recovery, typed}) {
    auto opened = open_envelope(made.value().envelope, secret);
    ASSERT_TRUE(opened.ok()) << secret << ": " << opened.error();
    EXPECT_EQ(bytes_text(opened.value()), bytes_text(made.value().key));
  }
  EXPECT_EQ(std::count(made.value().recovery.begin(), made.value().recovery.end(), '-'), 12);
}

TEST(EnvelopeTest, RefusesWrongSecretsAndDamagedEnvelopes) {
  auto made = seal_new_envelope("correct horse battery");
  ASSERT_TRUE(made.ok());
  for (const std::string& wrong :
       {std::string("correct horse batterY"), std::string("0000-0000-0000"), std::string(52, 'Z')}) {
    auto opened = open_envelope(made.value().envelope, wrong);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), kWrongSecret);
  }
  // A doctored envelope asking for a huge Argon2 cost is refused before any work.
  std::string doctored = R"({"v":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","ops":4000000000,"mem":1,"passphrase":"x"})";
  auto envelope = to_base64(std::span(reinterpret_cast<const unsigned char*>(doctored.data()), doctored.size()));
  EXPECT_FALSE(open_envelope(envelope, "anything").ok());
  EXPECT_FALSE(open_envelope("not base64 !", "anything").ok());
}

TEST(SealedEntryTest, OpensOnlyWithItsKeyAndBudget) {
  BudgetKey key = BudgetKey::random();
  const Bytes payload = compress(Bytes(1000, 'x'));
  Bytes sealed = seal_entry(key, "budget-a", {{"kind", "changes"}}, payload);
  auto opened = open_entry(key, "budget-a", sealed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value().header["kind"], "changes");
  EXPECT_EQ(decompress(opened.value().payload, 1 << 20).value(), Bytes(1000, 'x'));

  EXPECT_FALSE(open_entry(BudgetKey::random(), "budget-a", sealed).ok());
  EXPECT_FALSE(open_entry(key, "budget-b", sealed).ok());
  sealed[sealed.size() / 2] ^= 1;
  EXPECT_FALSE(open_entry(key, "budget-a", sealed).ok());
  EXPECT_FALSE(decompress(Bytes{1, 2, 3}, 1 << 20).ok());
  EXPECT_FALSE(decompress(compress(Bytes(5000, 'y')), 100).ok());
}

TEST(HlcTest, ReadingsMoveForwardAndSortAsText) {
  const Hlc seen{1000, 7, 3};
  struct Step {
    std::int64_t now;
    Hlc expected;
  };
  // A wall clock behind what was seen counts on; one ahead starts afresh.
  for (const Step& step : {Step{900, {1000, 8, 1}}, Step{1000, {1000, 8, 1}}, Step{1001, {1001, 0, 1}}}) {
    Hlc next = next_reading(seen, step.now, 1);
    EXPECT_EQ(next, step.expected);
    EXPECT_GT(next.text(), seen.text());
    EXPECT_EQ(Hlc::parse(next.text()), next);
  }
  EXPECT_EQ(next_reading(Hlc{5, 0xFFFF, 0}, 1, 0), (Hlc{6, 0, 0}));
  EXPECT_FALSE(Hlc::parse("0190f3a2b4c1-0000-00").has_value());
  EXPECT_FALSE(Hlc::parse("0190f3a2b4c1-zzzz-0003").has_value());
}

}  // namespace
}  // namespace tallyfern::budget_sync
