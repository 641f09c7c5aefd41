#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "core/app_origin.h"
#include "core/asset_source.h"
#include "core/content_policy.h"

namespace tallyfern {

// Serves the asset table to the web views through the app's own scheme,
// registered secure and CORS-enabled, so pages count as a secure context and
// can fetch from the backend. Every page carries the content policy of
// `origins`. Database export snapshots in `data_dir` are served under their
// own path (see export_snapshot.h).
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets, PolicyOrigins origins,
                           std::filesystem::path data_dir);

}  // namespace tallyfern
