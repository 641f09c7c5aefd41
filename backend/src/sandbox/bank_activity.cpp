/*
 * Generates bank data that looks random but depends only on its inputs: the same seed and day give
 * the same transactions. A connection's id is hashed to a seed, mix() derives a separate seed from
 * it for each purpose, and a Dice started from that supplies the numbers. Nothing is stored
 * between calls, so a day can be generated alone and in any order. The number and order of draws
 * are therefore part of the result, and changing them changes the data of existing connections.
 */
#include "sandbox/bank_activity.h"

#include <sodium.h>

#include <array>
#include <cmath>
#include <cstring>

namespace tallyfern::backend::sandbox {

namespace {

using namespace std::chrono;

// SplitMix64: small, fast and, unlike the standard distributions, gives the
// same numbers with every standard library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    // Unsigned arithmetic wraps by definition, so the overflow here and in the multiplications is
    // intended and the same on every platform.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // A dollar amount with cents, from low to high inclusive.
  double dollars(double low, double high) {
    // Works in whole cents so that both ends can be reached: 3.5 to 9 gives 350 and a span of 550,
    // and below(551) adds 0 to 550, for 3.50 to 9.00.
    const auto low_cents = static_cast<int>(low * 100);
    const auto span = static_cast<int>(high * 100) - low_cents;
    return (low_cents + below(span + 1)) / 100.0;
  }

 private:
  std::uint64_t state_;
};

// Differences of cent amounts, kept at whole cents.
double cents(double dollars) { return std::round(dollars * 100) / 100; }

// Gives each purpose its own stream, so an extra draw in one leaves the others unchanged. Salts
// are 1 for fixed amounts, 7 for extra purchases, 100 and 200 plus the account kind, 1000 plus the
// month index, and the day count for daily purchases.
std::uint64_t mix(std::uint64_t seed, std::uint64_t salt) { return Dice(seed ^ (salt * 0xD6E8FEB86659FD93ULL)).next(); }

// `name` is the raw statement text and `merchant_name` the readable one; low and high bound a
// purchase in dollars, both inclusive.
struct Merchant {
  const char* merchant_name;
  const char* name;
  std::vector<std::string> category;
  double low;
  double high;
};

// Built once, on first use. purchase() picks by index, so adding, removing or reordering entries
// changes which merchants existing seeds get.
const std::vector<Merchant>& everyday_merchants() {
  static const std::vector<Merchant> all{
      {"Trader Joe's", "TRADER JOE'S #552", {"Shops", "Supermarkets and Groceries"}, 18, 140},
      {"Whole Foods Market", "WHOLEFDS MKT 10234", {"Shops", "Supermarkets and Groceries"}, 25, 180},
      {"Safeway", "SAFEWAY #1711", {"Shops", "Supermarkets and Groceries"}, 15, 120},
      {"Starbucks", "STARBUCKS STORE 08812", {"Food and Drink", "Restaurants", "Coffee Shop"}, 3.5, 9},
      {"Blue Bottle Coffee", "SQ *BLUE BOTTLE COFFEE", {"Food and Drink", "Restaurants", "Coffee Shop"}, 4, 12},
      {"Chipotle", "CHIPOTLE 1462", {"Food and Drink", "Restaurants", "Fast Food"}, 9, 28},
      {"Sweetgreen", "SWEETGREEN MISSION", {"Food and Drink", "Restaurants"}, 12, 24},
      {"Olive Garden", "OLIVE GARDEN 0412", {"Food and Drink", "Restaurants"}, 35, 95},
      {"Shell", "SHELL OIL 57442", {"Travel", "Gas Stations"}, 30, 75},
      {"Chevron", "CHEVRON 0093142", {"Travel", "Gas Stations"}, 28, 70},
      {"Uber", "UBER *TRIP", {"Travel", "Taxi"}, 8, 42},
      {"Lyft", "LYFT *RIDE", {"Travel", "Taxi"}, 7, 38},
      {"Amazon", "AMZN Mktp US*2K4", {"Shops", "Digital Purchase"}, 9, 130},
      {"Target", "TARGET 00027", {"Shops", "Department Stores"}, 12, 110},
      {"CVS Pharmacy", "CVS/PHARMACY #04821", {"Shops", "Pharmacies"}, 6, 45},
      {"The Home Depot", "THE HOME DEPOT #0611", {"Shops", "Hardware Store"}, 15, 160},
      {"AMC Theatres", "AMC 8841 ONLINE", {"Recreation", "Arts and Entertainment"}, 14, 40},
  };
  return all;
}

// Takes three draws in a fixed order: merchant, account, amount. With chance(55), rolls 0 to 54
// choose checking and the rest the credit card.
Activity purchase(Dice& dice) {
  const auto& merchants = everyday_merchants();
  const auto& merchant = merchants[static_cast<std::size_t>(dice.below(static_cast<int>(merchants.size())))];
  const auto account = dice.chance(55) ? AccountKind::checking : AccountKind::credit_card;
  return {account, dice.dollars(merchant.low, merchant.high), merchant.name, merchant.merchant_name, merchant.category,
          true};
}

// Amounts that stay the same for a connection (rent, pay) or for a month of it
// (the power bill).
struct Fixed {
  double rent;
  double pay;
};

// Rent runs from 1450 to 2375 in steps of 25 (1450 + 25 * 37). The braces evaluate left to right,
// so rent is drawn before pay; the order matters because both use one stream.
Fixed fixed_amounts(std::uint64_t seed) {
  Dice dice(mix(seed, 1));
  return {static_cast<double>(1450 + 25 * dice.below(38)), dice.dollars(2100, 3400)};
}

}  // namespace

// Hashes the id's bytes without a key and uses the 8-byte digest as the number, so similar ids
// still get unrelated seeds.
std::uint64_t activity_seed(std::string_view external_id) {
  std::array<unsigned char, 8> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(external_id.data()),
                     external_id.size(), nullptr, 0);
  std::uint64_t seed = 0;
  std::memcpy(&seed, digest.data(), digest.size());
  return seed;
}

std::vector<Activity> activity_on(std::uint64_t seed, Day day) {
  const year_month_day date{day};
  const auto day_of_month = static_cast<unsigned>(date.day());
  const auto month_index =
      static_cast<std::uint64_t>(static_cast<int>(date.year()) * 12) + static_cast<unsigned>(date.month());
  // March 2024 has index 2024 * 12 + 3 = 24291. All three monthly amounts are drawn on every call,
  // before the day is looked at, so each keeps its value throughout the month.
  Dice month(mix(seed, 1000 + month_index));
  const auto fixed = fixed_amounts(seed);
  const double power_bill = month.dollars(60, 180);
  const double card_payment = month.dollars(250, 900);
  const double interest = month.dollars(1.5, 12);

  std::vector<Activity> out;
  const auto add = [&](AccountKind account, double amount, const char* name, std::optional<std::string> merchant,
                       std::vector<std::string> category, bool settles_later) {
    out.push_back({account, amount, name, std::move(merchant), std::move(category), settles_later});
  };
  using enum AccountKind;
  // No case lies past the 28th, so even February gets every monthly item.
  switch (day_of_month) {
    case 1:
      add(checking, fixed.rent, "PARKVIEW APTS RENT", "Parkview Apartments", {"Payment", "Rent"}, false);
      add(checking, -fixed.pay, "ACME CORP PAYROLL PPD", std::nullopt, {"Transfer", "Payroll"}, false);
      break;
    case 2:
      // Both legs are added on the same day with opposite signs, so the transfer moves money
      // between the accounts without changing their sum.
      add(checking, 500, "ONLINE TRANSFER TO SAVINGS", std::nullopt, {"Transfer", "Internal Account Transfer"}, false);
      add(savings, -500, "ONLINE TRANSFER FROM CHECKING", std::nullopt, {"Transfer", "Internal Account Transfer"},
          false);
      break;
    case 3:
      add(checking, 79.99, "COMCAST CABLE COMM", "Comcast", {"Service", "Cable"}, true);
      break;
    case 8:
      add(checking, power_bill, "PG&E WEB ONLINE", "Pacific Gas and Electric",
          {"Service", "Utilities", "Gas and Electric"}, true);
      break;
    case 10:
      add(credit_card, 15.49, "NETFLIX.COM", "Netflix", {"Service", "Subscription"}, true);
      break;
    case 12:
      add(credit_card, 10.99, "SPOTIFY USA", "Spotify", {"Service", "Subscription"}, true);
      break;
    case 14:
      add(checking, 24.99, "PLANET FITNESS", "Planet Fitness", {"Recreation", "Gyms and Fitness Centers"}, true);
      break;
    case 15:
      add(checking, -fixed.pay, "ACME CORP PAYROLL PPD", std::nullopt, {"Transfer", "Payroll"}, false);
      break;
    case 21:
      // One amount serves both legs: positive leaving checking, negative on the card, where it
      // lowers what is owed.
      add(checking, card_payment, "CREDIT CARD AUTOPAY", std::nullopt, {"Payment", "Credit Card"}, false);
      add(credit_card, -card_payment, "AUTOPAY PAYMENT - THANK YOU", std::nullopt, {"Payment", "Credit Card"}, false);
      break;
    case 28:
      add(savings, -interest, "INTEREST PAYMENT", std::nullopt, {"Interest", "Interest Earned"}, false);
      break;
    default:
      break;
  }

  // Everyday purchases have a stream of their own per day, seeded with the days since 1970, so
  // they do not depend on the monthly draws.
  Dice dice(mix(seed, static_cast<std::uint64_t>(day.time_since_epoch().count())));
  // One to three everyday purchases a day, so the last two days always have
  // something pending.
  const int roll = dice.below(100);
  // Rolls 0 to 34 give one purchase, 35 to 74 two and 75 to 99 three: 35, 40 and 25 percent.
  const int purchases = roll < 35 ? 1 : roll < 75 ? 2 : 3;
  for (int i = 0; i < purchases; ++i) out.push_back(purchase(dice));
  return out;
}

// Starts from the same point on each call, so a repeated call returns the same purchases, and a
// smaller count returns the first ones of a larger. count must not be negative, as it is cast for
// reserve().
std::vector<Activity> extra_purchases(std::uint64_t seed, int count) {
  Dice dice(mix(seed, 7));
  std::vector<Activity> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(purchase(dice));
  return out;
}

std::string account_mask(std::uint64_t seed, AccountKind kind) {
  Dice dice(mix(seed, 100 + static_cast<std::uint64_t>(kind)));
  // Adding 10000 and dropping the first digit keeps leading zeros: a draw of 42 becomes "10042",
  // then "0042".
  const auto digits = std::to_string(10000 + dice.below(10000));
  return digits.substr(1);
}

OpeningBalances opening_balances(std::uint64_t seed, AccountKind kind) {
  Dice dice(mix(seed, 200 + static_cast<std::uint64_t>(kind)));
  switch (kind) {
    case AccountKind::checking: {
      const double current = dice.dollars(1200, 6800);
      // Available is up to 150 dollars below current; cents() removes the floating-point residue
      // of the subtraction.
      return {current, cents(current - dice.dollars(0, 150))};
    }
    case AccountKind::savings: {
      const double current = dice.dollars(4000, 26000);
      return {current, current};
    }
    case AccountKind::credit_card: {
      // A card's current balance is what is owed; available is what is left
      // of the limit.
      static constexpr std::array<double, 3> limits{5000, 7500, 10000};
      const double owed = dice.dollars(150, 2400);
      // Drawn after the debt, from the same stream. Owing 400.25 on a limit of 7500 leaves 7099.75
      // available; the highest debt, 2400, stays below the smallest limit.
      const double limit = limits[static_cast<std::size_t>(dice.below(3))];
      return {owed, cents(limit - owed)};
    }
  }
  // Reached only for a value outside the three kinds; gives a current balance of 0 and no
  // available balance.
  return {};
}

}  // namespace tallyfern::backend::sandbox
