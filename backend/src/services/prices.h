#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "services/ledger.h"

namespace tallyfern::backend {

// What one call of a capability costs: the provider's cost and the service's
// markup. The balance is charged their sum.
struct Price {
  Millicents raw = 0;
  Millicents markup = 0;
  Millicents total() const { return raw + markup; }
};

inline double to_cents(Millicents amount) { return static_cast<double>(amount) / kMillicentsPerCent; }

// Prices by capability name. Unlisted capabilities are free.
class PriceList {
 public:
  // Bank data costs fractions of a cent; linking and billing are free.
  static PriceList defaults();
  // The defaults with the entries of a JSON object
  // {"name": {"raw_cost_cents": x, "markup_cents": y}} laid over them.
  // Throws std::runtime_error naming the first problem.
  static PriceList with_overrides(std::string_view json_text);
  static PriceList from_file(const std::filesystem::path& file);

  Price of(std::string_view capability) const;

 private:
  std::map<std::string, Price, std::less<>> prices_;
};

}  // namespace tallyfern::backend
