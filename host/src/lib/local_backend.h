#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/backend_setting.h"
#include "core/gobject_ptr.h"
#include "lib/backend_process.h"

namespace tallyfern {

// Makes sure the configured backend answers before the pages talk to it. When
// its address is this computer's and nothing answers there, starts the
// tallyfern-backend installed beside the app and waits a bounded while for it
// to answer. The backend started here stops when this object goes.
class LocalBackend {
 public:
  // Calls `ready` once, on the main loop (at once when there is nothing to
  // start): the backend answers, or it will not and the pages say so.
  LocalBackend(const BackendSetting& setting, std::filesystem::path data_dir, std::function<void()> ready);
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;
  ~LocalBackend();

 private:
  static void answer_cb(GObject* session, GAsyncResult* result, gpointer probe);
  static gboolean retry_cb(gpointer self);

  void ask();
  void answered(bool ok);
  void start();
  void finish();

  BackendUrl url_;
  LocalListenAddress listen_;
  std::filesystem::path data_dir_;
  std::function<void()> ready_;
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> cancellable_;
  std::unique_ptr<BackendProcess> process_;
  gint64 started_at_ = 0;
  guint retry_source_ = 0;
};

}  // namespace tallyfern
