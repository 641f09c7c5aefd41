#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/asset_source.h"

namespace tallyfern {

struct Asset {
  std::string key;  // the table key that answered, without the leading "/"
  std::string bytes;
  std::string mime_type;
};

// Decodes %XX escapes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

// MIME type from the content signature, else the extension, else
// application/octet-stream.
std::string mime_type_for(std::string_view key, std::string_view bytes);

// The lookup shared by the custom scheme and the loopback server: decode the
// path, treat "" as the start document, drop one leading "/", then try the
// path, path + ".html", path + "/index.html" and finally "index.html".
// Nothing only when even "index.html" is missing from the source.
std::optional<Asset> lookup_asset(const AssetSource& source, std::string_view request_path);

}  // namespace tallyfern
