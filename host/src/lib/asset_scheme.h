#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "core/asset_source.h"

namespace tallyfern {

// The custom URI scheme that serves the asset table to the web views. It is
// registered secure and CORS-enabled, so pages count as a secure context and
// can fetch from the backend.
inline constexpr char kAssetScheme[] = "app";
inline constexpr char kAppOrigin[] = "app://localhost";

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets);

}  // namespace tallyfern
