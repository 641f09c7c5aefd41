#include "bridge/reply.h"

#include "core/gobject_ptr.h"

namespace tallyfern::bridge {

Reply::Reply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

Reply::~Reply() {
  if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the host dropped the call");
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

bool Reply::take() {
  if (answered_) return false;
  answered_ = true;
  return true;
}

void Reply::ok(const nlohmann::json& value) {
  if (!take()) return;
  // One string crosses to the page, which parses it: building the value as a
  // tree of JS objects here and copying that across is far slower for large
  // results. Text that is not valid UTF-8 (possible in SQLite) is replaced.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GObjectPtr<JSCValue> result(jsc_value_new_string(context_, text.c_str()));
  webkit_script_message_reply_return_value(reply_, result.get());
}

void Reply::ok_bytes(std::string_view bytes) {
  if (!take()) return;
  // Base64 text as a JSON string, which the page turns back into a Uint8Array.
  GPtr<gchar> encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  std::string text = std::string("\"") + encoded.get() + "\"";
  GObjectPtr<JSCValue> result(jsc_value_new_string(context_, text.c_str()));
  webkit_script_message_reply_return_value(reply_, result.get());
}

void Reply::fail(std::string_view message) {
  if (!take()) return;
  // Messages may quote outside text (SQLite's, a file name's).
  GPtr<gchar> text(g_utf8_make_valid(message.data(), static_cast<gssize>(message.size())));
  webkit_script_message_reply_return_error_message(reply_, text.get());
}

}  // namespace tallyfern::bridge
