#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "core/app_origin.h"
#include "core/asset_source.h"

namespace tallyfern {

// Serves the asset table to the web views through the app's own scheme,
// registered secure and CORS-enabled, so pages count as a secure context and
// can fetch from the backend.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets);

}  // namespace tallyfern
