/*
 * Shows message dialogs without blocking: a command builds a GTK dialog and returns, and the reply
 * is sent later from the dialog's response signal. Each dialog shown also gets an entry in shown_,
 * in order of opening, from which the automation action's state is rebuilt when a dialog opens or
 * is answered. An automated answer goes through the same signal as a click, so both reply, forget
 * the entry and destroy the widget in one place.
 */
#include "services/dialog_service.h"

#include <memory>

#include "app_config.h"

namespace tallyfern {

namespace {

// What response_cb needs to answer one dialog.
struct Pending {
  DialogService* service;
  bridge::ReplyPtr reply;
};

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // Also the result for a kind that is not known.
  return GTK_MESSAGE_INFO;
}

}  // namespace

void DialogService::register_commands(bridge::CommandRouter& router) {
  router.add("dialog:message", [this](const bridge::Call& call, bridge::ReplyPtr reply) { show(call, reply); });
}

void DialogService::show(const bridge::Call& call, bridge::ReplyPtr reply) {
  std::string message = bridge::string_arg(call, "message");
  // The defaults here apply to absent keys; a key that holds a value of another type makes value
  // throw.
  std::string title = call.args.value("title", std::string(config::kProductName));
  std::string kind = call.args.value("kind", std::string("info"));
  std::string ok_label = call.args.value("okLabel", std::string("Ok"));
  std::string cancel_label = call.args.value("cancelLabel", std::string());

  // The message is passed through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(windows_.window(call.window_label), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             message_type(kind), GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  nlohmann::json buttons = nlohmann::json::array();
  // Without a cancel label the dialog has just the Ok button.
  if (!cancel_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    buttons.push_back(cancel_label);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
  buttons.push_back(ok_label);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  // The signal connection owns the Pending: the destroy notify frees it when the handler is
  // disconnected, so response_cb must not delete it.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(response_cb), std::make_unique<Pending>(Pending{this, std::move(reply)}).release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Pending>(static_cast<Pending*>(data)); }, G_CONNECT_DEFAULT);
  shown_.push_back({dialog, {{"title", title}, {"message", message}, {"kind", kind}, {"buttons", buttons}}});
  publish();
  gtk_widget_show(dialog);
}

void DialogService::response_cb(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Cancel, Escape and closing the window arrive as other response codes and so answer false.
  pending->reply->ok(response == GTK_RESPONSE_OK);
  pending->service->forget(GTK_WIDGET(dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void DialogService::forget(GtkWidget* dialog) {
  shown_.remove_if([dialog](const Shown& shown) { return shown.dialog == dialog; });
  publish();
}

void DialogService::publish() {
  // Without expose_for_automation there is no action to update.
  if (!open_dialogs_action_) return;
  nlohmann::json open = nlohmann::json::array();
  for (const auto& shown : shown_) open.push_back(shown.description);
  // The replace handler turns invalid UTF-8 in a page's text into U+FFFD, where dump would
  // otherwise throw.
  g_simple_action_set_state(
      open_dialogs_action_,
      g_variant_new_string(open.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));
}

void DialogService::expose_for_automation(GActionMap* actions) {
  GSimpleAction* open = g_simple_action_new_stateful("open-dialogs", nullptr, g_variant_new_string("[]"));
  g_action_map_add_action(actions, G_ACTION(open));
  // The map took its own reference, so the local one is dropped and this pointer is valid for as
  // long as the map keeps the action.
  open_dialogs_action_ = open;
  g_object_unref(open);

  GSimpleAction* answer = g_simple_action_new("answer-dialog", G_VARIANT_TYPE_STRING);
  g_signal_connect(answer, "activate", G_CALLBACK(answer_cb), this);
  g_action_map_add_action(actions, G_ACTION(answer));
  g_object_unref(answer);
}

void DialogService::answer_cb(GSimpleAction*, GVariant* parameter, gpointer self) {
  auto* service = static_cast<DialogService*>(self);
  if (service->shown_.empty()) return;
  // Any text other than "ok" counts as cancel.
  bool ok = std::string_view(g_variant_get_string(parameter, nullptr)) == "ok";
  // This emits "response" directly, so response_cb has removed the entry by the time the call
  // returns.
  gtk_dialog_response(GTK_DIALOG(service->shown_.back().dialog), ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
}

}  // namespace tallyfern
