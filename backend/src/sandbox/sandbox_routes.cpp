/*
 * Registers two sorts of route: JSON POST endpoints run by a handler, and GET endpoints that
 * answer fixed text. A POST body has to be read before its handler runs, and a Refusal thrown by
 * the handler becomes the error answer. For fixed content, the PageKind alone decides the media
 * type and the framing and loading headers.
 */
#include "sandbox/sandbox_routes.h"

#include "http/json_answer.h"
#include "sandbox/refusal.h"

namespace tallyfern::backend::sandbox {

namespace {

// The pages load only their own scripts and talk only to this server.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; connect-src 'self'; img-src 'self' data:; "
    "base-uri 'none'; form-action 'none'";

}  // namespace

void post_json(httplib::Server& server, const std::string& pattern,
               std::function<nlohmann::json(const nlohmann::json& body)> handler) {
  server.Post(pattern, [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    try {
      answer_json(response, 200, handler(*body));
    } catch (const Refusal& refusal) {
      // Only a Refusal is turned into an answer here; any other exception passes on to the server
      // library.
      answer_error(response, refusal.status(), refusal.what(), refusal.code());
    }
  });
}

void serve_static(httplib::Server& server, const std::string& pattern, std::string_view content, PageKind kind) {
  // The lambda copies the view, not the characters, so content must stay alive as long as the
  // route does.
  server.Get(pattern, [content, kind](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-cache");
    switch (kind) {
      case PageKind::script:
        response.set_content(content.data(), content.size(), "text/javascript; charset=utf-8");
        // Loaded by the app's pages from another origin.
        response.set_header("Cross-Origin-Resource-Policy", "cross-origin");
        // Leaves the function, because the code after the switch would set the body again as HTML.
        return;
      case PageKind::framed_page:
        response.set_header("Content-Security-Policy", kPagePolicy);
        break;
      case PageKind::top_level_page:
        // frame-ancestors does not fall back to default-src, so the shared policy alone leaves
        // framing open, as framed_page needs.
        response.set_header("Content-Security-Policy", std::string(kPagePolicy) + "; frame-ancestors 'none'");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Referrer-Policy", "no-referrer");
        break;
    }
    response.set_content(content.data(), content.size(), "text/html; charset=utf-8");
  });
}

}  // namespace tallyfern::backend::sandbox
