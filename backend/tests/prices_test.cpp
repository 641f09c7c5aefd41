/*
 * Pins down the default prices, how a JSON object is laid over them, and which texts are refused.
 * Amounts are in millicents, 1000 to the cent, so a total of 300 is 0.3 cents.
 */
#include "services/prices.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tallyfern::backend {
namespace {

TEST(PriceList, DefaultsChargeBankDataFractionsOfACentAndNothingElse) {
  const auto prices = PriceList::defaults();
  EXPECT_EQ(prices.of("sync_transactions").total(), 300);
  EXPECT_EQ(prices.of("get_accounts").total(), 150);
  EXPECT_EQ(prices.of("get_transactions").total(), 300);
  for (const auto* free : {"link_session", "exchange_token", "get_balance", "add_credits", "unknown"}) {
    EXPECT_EQ(prices.of(free).total(), 0) << free;
  }
}

TEST(PriceList, AFileOverridesSomePricesAndKeepsTheRest) {
  const auto prices = PriceList::with_overrides(
      R"({"sync_transactions": {"raw_cost_cents": 1.2345, "markup_cents": 0}, "get_balance": {"raw_cost_cents": 2, "markup_cents": 0.5}})");
  // 1.2345 cents are 1234.5 millicents, and the half rounds up.
  EXPECT_EQ(prices.of("sync_transactions").raw, 1235);  // rounded to the millicent
  EXPECT_EQ(prices.of("get_balance").raw, 2000);
  EXPECT_EQ(prices.of("get_balance").markup, 500);
  EXPECT_EQ(prices.of("get_accounts").total(), 150);
}

TEST(PriceList, RefusesFilesThatAreNotPrices) {
  // In order: no JSON, no object, an entry that is no object, a missing markup, a cost given as
  // text, a negative cost, and one too large for an integer amount.
  const std::string bad[] = {
      "not json",
      "[]",
      R"({"x": 1})",
      R"({"x": {"raw_cost_cents": 1}})",
      R"({"x": {"raw_cost_cents": "1", "markup_cents": 0}})",
      R"({"x": {"raw_cost_cents": -1, "markup_cents": 0}})",
      R"({"x": {"raw_cost_cents": 1e300, "markup_cents": 0}})",
  };
  for (const auto& text : bad) EXPECT_THROW(PriceList::with_overrides(text), std::runtime_error) << text;
}

}  // namespace
}  // namespace tallyfern::backend
