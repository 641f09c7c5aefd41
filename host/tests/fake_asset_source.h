#pragma once

#include <map>
#include <string>

#include "core/asset_source.h"

namespace tallyfern::testing {

// An in-memory page directory for lookup and server tests.
class FakeAssetSource final : public AssetSource {
 public:
  using Files = std::map<std::string, std::string, std::less<>>;
  explicit FakeAssetSource(Files files) : files_(std::move(files)) {}
  std::optional<std::string> read(std::string_view key) const override {
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  Files files_;
};

}  // namespace tallyfern::testing
