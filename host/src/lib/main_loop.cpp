/*
 * Hands work to the default main context, moved to the heap so it outlives the call.
 */
#include "lib/main_loop.h"

#include <glib.h>

#include <memory>

namespace tallyfern {

namespace {

gboolean run_once_cb(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

}  // namespace

Dispatcher main_loop_dispatcher() {
  return [](std::function<void()> work) {
    // Runs the work at once if the calling thread already owns the context; the destroy notify
    // frees it afterwards.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, run_once_cb, std::make_unique<std::function<void()>>(std::move(work)).release(),
        [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
  };
}

}  // namespace tallyfern
