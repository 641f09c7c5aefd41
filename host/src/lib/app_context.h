#pragma once

#include <memory>

#include "core/app_dirs.h"
#include "core/asset_source.h"
#include "core/grant.h"

namespace tallyfern {

// Everything the host needs before the event loop starts. Built once, on the
// context thread, and read-only afterwards.
struct AppContext {
  AppDirs dirs;
  Grant grant;
  std::shared_ptr<const AssetSource> assets;
};

// Builds the context; throws std::runtime_error when the grant or the asset
// table is unusable.
AppContext build_app_context();

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
// Aborts when that thread cannot be created; exits with status 101 when the
// context fails.
AppContext build_app_context_on_context_thread();

}  // namespace tallyfern
