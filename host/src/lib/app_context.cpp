/*
 * Assembles the start-up context from the assets, the grant and the application directories, on a
 * separate thread with a stack of fixed size. The caller blocks until that thread ends, then takes
 * the result out of a shared job or ends the process.
 */
#include "lib/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "app_config.h"

namespace tallyfern {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

std::shared_ptr<const AssetSource> make_asset_source() {
#ifdef TALLYFERN_DEV_ASSET_ROOTS
  // Development builds read the page directory from disk, so page edits show
  // on reload without a rebuild.
  return std::make_shared<DiskAssetSource>(std::vector<std::filesystem::path>{TALLYFERN_DEV_ASSET_ROOTS});
#else
  return std::make_shared<EmbeddedAssetSource>(embedded_assets());
#endif
}

// Lives on the waiting caller's stack. The thread writes it and the caller reads it only after the
// join, so it needs no lock.
struct ContextJob {
  std::optional<AppContext> context;
  std::string error;
};

void* build_context_cb(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // An exception leaving a thread's start function would terminate the process, so its message is
  // carried back as text.
  try {
    job->context = build_app_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context() {
  auto assets = make_asset_source();
  // Checked here so that a build without the start page fails at start-up with a clear message.
  if (!assets->read(config::kMainWindowStartPage))
    throw std::runtime_error(std::string("the asset table has no ") + config::kMainWindowStartPage);
  auto grant = Grant::compiled_in();
  if (!grant) throw std::runtime_error("the permission grant is unusable: " + grant.error());
  return AppContext{AppDirs::for_identifier(config::kIdentifier), std::move(grant).value(), std::move(assets)};
}

AppContext build_app_context_on_context_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  ContextJob job;
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, build_context_cb, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  // An empty context is the sign of failure; the error text only explains it.
  if (!job.context) {
    std::fprintf(stderr, "tallyfern: the generated context failed during creation: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace tallyfern
