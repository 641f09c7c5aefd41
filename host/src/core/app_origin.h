#pragma once

namespace tallyfern {

// The app's own URI scheme and the origin of every page it serves.
inline constexpr char kAssetScheme[] = "app";
inline constexpr char kAppOrigin[] = "app://localhost";

}  // namespace tallyfern
