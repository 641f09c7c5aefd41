#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tallyfern::backend::sandbox {

// A POST route that takes a JSON object and answers one. The handler may
// throw a Refusal, which is answered as {"error", "code"} with its status.
void post_json(httplib::Server& server, const std::string& pattern,
               std::function<nlohmann::json(const nlohmann::json& body)> handler);

// Kinds of page the sandbox serves, each with its own content policy.
enum class PageKind {
  script,         // a stand-in script that other origins load
  framed_page,    // a page meant to sit in a frame of another origin
  top_level_page  // a page that must not be framed
};

// A GET route answering fixed content.
void serve_static(httplib::Server& server, const std::string& pattern, std::string_view content, PageKind kind);

}  // namespace tallyfern::backend::sandbox
