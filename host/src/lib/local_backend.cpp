#include "lib/local_backend.h"

#include <string>
#include <utility>

#include "core/log.h"

namespace tallyfern {

namespace {

constexpr char kBackendProgram[] = "tallyfern-backend";
constexpr guint kAnswerTimeoutSeconds = 2;
constexpr guint kRetryMilliseconds = 100;
constexpr gint64 kStartDeadlineMicroseconds = 10 * G_USEC_PER_SEC;

// One health request; it keeps the cancellable, so an answer that arrives
// after its owner went finds it cancelled and touches nothing.
struct Probe {
  LocalBackend* owner;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<SoupMessage> message;
};

// The installed pair sits in one directory, wherever the package was put.
std::filesystem::path program_beside_app() {
  std::error_code error;
  auto app = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return app.parent_path() / kBackendProgram;
}

std::string where(const BackendUrl& url) { return "[backend] " + url.base + ": "; }

}  // namespace

LocalBackend::LocalBackend(const BackendSetting& setting, std::filesystem::path data_dir, std::function<void()> ready)
    : url_(setting.url), data_dir_(std::move(data_dir)), ready_(std::move(ready)) {
  auto listen = local_listen_address(url_);
  if (!setting.start_when_silent || !is_loopback_host(url_.host)) {
    finish();
  } else if (!listen) {
    log::warning(where(url_) +
                 "the installed backend serves only http at the root of an IPv4 loopback address; "
                 "not starting it");
    finish();
  } else {
    listen_ = *listen;
    session_.reset(soup_session_new());
    // A proxy from the environment must not stand between the app and this computer.
    soup_session_set_proxy_resolver(session_.get(), nullptr);
    soup_session_set_timeout(session_.get(), kAnswerTimeoutSeconds);
    cancellable_.reset(g_cancellable_new());
    ask();
  }
}

LocalBackend::~LocalBackend() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (retry_source_) g_source_remove(retry_source_);
}

void LocalBackend::ask() {
  std::string health = url_.base + "/api/health";
  auto probe =
      std::make_unique<Probe>(Probe{this, GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))),
                                    GObjectPtr<SoupMessage>(soup_message_new("GET", health.c_str()))});
  SoupMessage* message = probe->message.get();
  soup_session_send_and_read_async(session_.get(), message, G_PRIORITY_DEFAULT, cancellable_.get(), answer_cb,
                                   probe.release());
}

void LocalBackend::answer_cb(GObject* session, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(session), result, nullptr);
  if (body) g_bytes_unref(body);
  if (g_cancellable_is_cancelled(probe->cancellable.get())) return;
  guint status = soup_message_get_status(probe->message.get());
  probe->owner->answered(body && status >= 200 && status < 300);
}

gboolean LocalBackend::retry_cb(gpointer self) {
  auto* backend = static_cast<LocalBackend*>(self);
  backend->retry_source_ = 0;
  backend->ask();
  return G_SOURCE_REMOVE;
}

void LocalBackend::answered(bool ok) {
  if (!process_) {
    if (ok) return finish();
    return start();
  }
  gint64 waited = g_get_monotonic_time() - started_at_;
  if (ok) {
    log::info(where(url_) + "the started backend answers after " + std::to_string(waited / 1000) + " ms");
    return finish();
  }
  if (auto ended = process_->ended()) {
    log::warning(where(url_) + "the started backend " + *ended + " before it answered");
    process_.reset();
    return finish();
  }
  if (waited > kStartDeadlineMicroseconds) {
    log::warning(where(url_) + "the started backend did not answer within 10 s");
    return finish();
  }
  retry_source_ = g_timeout_add(kRetryMilliseconds, retry_cb, this);
}

void LocalBackend::start() {
  auto program = program_beside_app();
  auto spawned = BackendProcess::spawn(
      program, {"--host", listen_.host, "--port", std::to_string(listen_.port), "--data-dir", data_dir_.string()});
  if (!spawned) {
    log::warning(where(url_) + "nothing answers and " + program.string() + " did not start: " + spawned.error());
    return finish();
  }
  log::info(where(url_) + "nothing answers; started " + program.string());
  process_ = std::move(spawned).value();
  started_at_ = g_get_monotonic_time();
  ask();
}

void LocalBackend::finish() {
  if (auto ready = std::exchange(ready_, nullptr)) ready();
}

}  // namespace tallyfern
