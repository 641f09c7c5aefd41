#include "core/content_policy.h"

#include <glib.h>

#include <memory>
#include <set>
#include <vector>

#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

std::string sha256_source(std::string_view text) {
  std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &length);
  GPtr<gchar> encoded(g_base64_encode(digest, length));
  return std::string("'sha256-") + encoded.get() + "'";
}

// The bodies of the page's inline scripts (script elements without src). The
// pages are the app's own, so a plain scan of their markup is enough.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  for (std::size_t at = html.find("<script"); at != std::string_view::npos; at = html.find("<script", at)) {
    std::size_t tag_end = html.find('>', at);
    if (tag_end == std::string_view::npos) break;
    std::size_t close = html.find("</script>", tag_end);
    if (close == std::string_view::npos) break;
    std::string_view tag = html.substr(at, tag_end - at);
    // The hash must cover the exact bytes between the tags, whitespace included, or the browser
    // refuses the script. With the opening tag ending at 7 and the closing tag starting at 11, the
    // body is the 3 characters from 8.
    if (tag.find(" src=") == std::string_view::npos) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close;
  }
  return scripts;
}

std::string joined(const std::set<std::string>& sources) {
  std::string text;
  // A space goes before each source, so the result can follow a directive name directly; an origin
  // left empty adds nothing.
  for (const auto& source : sources)
    if (!source.empty()) text += " " + source;
  return text;
}

}  // namespace

PolicyOrigins policy_origins(std::string_view backend_origin, std::string_view bank_script,
                             std::string_view payment_script) {
  auto or_backend = [&](std::string_view origin) { return std::string(origin.empty() ? backend_origin : origin); };
  return {std::string(backend_origin), or_backend(bank_script), or_backend(payment_script)};
}

std::string content_security_policy(std::string_view html, const PolicyOrigins& origins) {
  std::set<std::string> scripts = {"'self'", origins.bank_script, origins.payment_script, origins.backend};
  for (std::string_view script : inline_scripts(html)) scripts.insert(sha256_source(script));
  std::set<std::string> frames = {origins.bank_script, origins.payment_script, origins.backend};
  std::set<std::string> connections = {"'self'", origins.backend, origins.bank_script, origins.payment_script};
  return "script-src" + joined(scripts) + "; frame-src" + joined(frames) + "; connect-src" + joined(connections) +
         "; object-src 'none'; base-uri 'none'";
}

}  // namespace tallyfern
