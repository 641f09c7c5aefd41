#include "lib/asset_scheme.h"

#include <libsoup/soup.h>

#include "app_config.h"
#include "core/asset_lookup.h"
#include "core/content_policy.h"
#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

struct SchemeData {
  std::shared_ptr<const AssetSource> assets;
  PolicyOrigins origins;
};

PolicyOrigins configured_origins() {
  std::string backend = origin_of(config::kBackendBaseUrl);
  auto or_backend = [&](std::string_view origin) { return origin.empty() ? backend : std::string(origin); };
  return {backend, or_backend(config::kPlaidLinkScriptOrigin), or_backend(config::kPaymentScriptOrigin)};
}

// Every page holds native access and some load remote scripts, so each one
// carries a content policy that names exactly what it may load.
void set_page_policy(WebKitURISchemeResponse* response, const Asset& page, const PolicyOrigins& origins) {
  std::unique_ptr<SoupMessageHeaders, decltype(&soup_message_headers_unref)> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE), soup_message_headers_unref);
  std::string policy = content_security_policy(page.bytes, origins);
  soup_message_headers_append(headers.get(), "Content-Security-Policy", policy.c_str());
  // The response takes its own reference.
  webkit_uri_scheme_response_set_http_headers(response, soup_message_headers_ref(headers.get()));
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = lookup_asset(*data->assets, path ? path : "");
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  auto size = static_cast<gint64>(asset->bytes.size());
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(asset->bytes.data(), asset->bytes.size()),
                                                          g_bytes_unref);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  if (asset->mime_type.starts_with("text/html")) set_page_policy(response.get(), *asset, data->origins);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets) {
  webkit_web_context_register_uri_scheme(
      context, kAssetScheme, scheme_request_cb,
      std::make_unique<SchemeData>(SchemeData{std::move(assets), configured_origins()}).release(),
      [](gpointer data) { std::unique_ptr<SchemeData>(static_cast<SchemeData*>(data)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tallyfern
