#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <list>
#include <string>
#include <vector>

#include "bridge/command_router.h"
#include "services/window_registry.h"

namespace tallyfern {

// Native message dialogs. "dialog:message" shows one over the calling window
// and answers true only when the user picks the Ok button.
class DialogService {
 public:
  explicit DialogService(const WindowRegistry& windows) : windows_(windows) {}
  DialogService(const DialogService&) = delete;
  DialogService& operator=(const DialogService&) = delete;

  void register_commands(bridge::CommandRouter& router);

  // For tests driving the app: the action "open-dialogs" holds the open
  // dialogs as JSON, and "answer-dialog" ("ok" or "cancel") answers the newest.
  void expose_for_automation(GActionMap* actions);

 private:
  struct Shown {
    GtkWidget* dialog;
    nlohmann::json description;
  };

  static void response_cb(GtkDialog* dialog, gint response, gpointer pending);
  static void answer_cb(GSimpleAction* action, GVariant* parameter, gpointer self);

  void show(const bridge::Call& call, bridge::ReplyPtr reply);
  void forget(GtkWidget* dialog);
  void publish();

  const WindowRegistry& windows_;
  std::list<Shown> shown_;
  GSimpleAction* open_dialogs_action_ = nullptr;  // owned by the action map
};

}  // namespace tallyfern
