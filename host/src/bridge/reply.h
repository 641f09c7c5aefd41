#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tallyfern::bridge {

// The one answer to one page call. Exactly one of ok/ok_bytes/fail takes
// effect; a reply dropped without an answer rejects the page's promise, so a
// page never waits forever.
class Reply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* context);
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(const nlohmann::json& value);
  // Answers bytes as Base64 text (the page module makes a Uint8Array of it).
  // Every answer reaches the page as JSON text, which the bootstrap parses.
  void ok_bytes(std::string_view bytes);
  void fail(std::string_view message);

 private:
  bool take();

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

using ReplyPtr = std::shared_ptr<Reply>;

}  // namespace tallyfern::bridge
