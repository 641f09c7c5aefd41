/*
 * Builds the table of what each capability costs, from built-in defaults and optional JSON
 * overrides. Amounts are read in cents and kept in millicents. Bad input throws std::runtime_error
 * with the capability or the file named, so a wrong price list is not half applied.
 */
#include "services/prices.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace tallyfern::backend {

namespace {

// A price above $10,000 a call is a typo, not a price.
constexpr double kMostCents = 1'000'000;

Millicents read_cents(const nlohmann::json& entry, const std::string& capability, const char* member) {
  const auto value = entry.find(member);
  if (value == entry.end() || !value->is_number()) {
    throw std::runtime_error("price of " + capability + ": " + member + " must be a number of cents");
  }
  const double cents = value->get<double>();
  if (!std::isfinite(cents) || cents < 0 || cents > kMostCents) {
    throw std::runtime_error("price of " + capability + ": " + member + " must be from 0 to 1000000 cents");
  }
  // Rounding instead of truncating absorbs floating-point error in the product. 0.2 cents gives
  // 200 millicents, while 0.0004 cents rounds to 0.
  return static_cast<Millicents>(std::llround(cents * kMillicentsPerCent));
}

}  // namespace

PriceList PriceList::defaults() {
  PriceList list;
  // Raw cost, then markup, in millicents: {200, 100} is 0.2 and 0.1 cents.
  list.prices_ = {
      {"sync_transactions", {200, 100}},
      {"get_accounts", {100, 50}},
      {"get_transactions", {200, 100}},
  };
  return list;
}

PriceList PriceList::with_overrides(std::string_view json_text) {
  // With exceptions off, malformed text yields a discarded value, tested next.
  const auto document = nlohmann::json::parse(json_text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    throw std::runtime_error("prices must be a JSON object of capability names");
  }
  auto list = defaults();
  for (const auto& [capability, entry] : document.items()) {
    if (!entry.is_object()) throw std::runtime_error("price of " + capability + " must be an object");
    // An entry replaces the default whole, so both members are required even to change one. Names
    // without a default are added.
    list.prices_[capability] = {read_cents(entry, capability, "raw_cost_cents"),
                                read_cents(entry, capability, "markup_cents")};
  }
  return list;
}

PriceList PriceList::from_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the prices file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    // An empty file ends here too, refused as not being a JSON object.
    return with_overrides(text.str());
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(file.string() + ": " + error.what());
  }
}

Price PriceList::of(std::string_view capability) const {
  const auto it = prices_.find(capability);
  // An unlisted capability gets a default Price, not an error.
  return it == prices_.end() ? Price{} : it->second;
}

}  // namespace tallyfern::backend
