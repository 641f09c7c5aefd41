#include "app/backend_app.h"

#include <httplib.h>
#include <signal.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "budget_sync/budget_sync_routes.h"
#include "budget_sync/budget_sync_store.h"
#include "budget_sync/change_waiters.h"
#include "budget_sync/sync_rate.h"
#include "capabilities/account_capabilities.h"
#include "http/auth_routes.h"
#include "http/capability_routes.h"
#include "http/sandbox_control_routes.h"
#include "http/server_setup.h"
#include "http/usage_routes.h"
#include "sandbox/bank_sandbox.h"
#include "sandbox/card_sandbox.h"
#include "services/access_tokens.h"
#include "services/auth_service.h"
#include "services/encoding.h"
#include "services/ledger.h"
#include "services/metering.h"
#include "services/password_hasher.h"
#include "services/prices.h"
#include "services/signing_key.h"
#include "services/usage_log.h"
#include "storage/data_dir.h"
#include "storage/database.h"

namespace tallyfern::backend {

namespace {

// This server's name among those sharing a database: made once and kept in
// its data directory, so that after a restart it knows its own cut-off calls.
std::string instance_id(const std::filesystem::path& file) {
  {
    std::ifstream in(file);
    std::string id;
    if (in >> id && !id.empty()) return id;
  }
  auto id = random_token(12);
  std::ofstream out(file, std::ios::trunc);
  out << id << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  return id;
}

int serve(Settings& settings) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  const DataDir data_dir(settings.data_dir);
  const auto prices = settings.prices_file.empty() ? PriceList::defaults() : PriceList::from_file(settings.prices_file);
  AccessTokens tokens(load_or_create_signing_key(settings.data_dir / "jwt.key"), settings);

  const auto database =
      settings.database_url.empty()
          ? std::make_unique<Database>(settings.data_dir / "backend.db")
          : std::make_unique<Database>(settings.database_url, static_cast<std::size_t>(settings.database_connections));
  Database& db = *database;
  Ledger ledger;
  const UsageLog usage(instance_id(settings.data_dir / "instance"));
  PasswordHasher hasher;
  AuthService auth(db, ledger, tokens, hasher, settings);
  const Metering metering(db, ledger, prices, usage, db.engine() == Engine::sqlite);
  metering.settle_interrupted(true);

  CapabilityRegistry registry;
  register_account_capabilities(registry, db, ledger, usage);

  front::FrontServer server;
  configure_server(server, settings);
  BankSandbox bank(db, ledger, settings);
  CardSandbox cards(db, ledger, settings);
  bank.register_capabilities(registry);
  cards.register_capabilities(registry);
  bank.register_routes(server);
  cards.register_routes(server);
  register_auth_routes(server, auth, settings);
  register_capability_routes(server, registry, metering, tokens);
  register_usage_routes(server, db, usage, tokens);
  const BudgetSyncStore budget_sync(db, settings.budget_sync_quota_bytes);
  ChangeWaiters change_waiters;
  SyncRate budget_sync_rate(settings.budget_sync_rate);
  register_budget_sync_routes(server, budget_sync, change_waiters, budget_sync_rate, tokens);
  register_sandbox_control_routes(server, settings, db, ledger, auth);

  const bool bound = settings.port == 0 ? (settings.port = server.bind_to_any_port(settings.host)) > 0
                                        : server.bind_to_port(settings.host, settings.port);
  if (!bound) {
    std::cerr << "tallyfern-backend: cannot listen on " << settings.host << ":" << settings.port << "\n";
    return 1;
  }
  std::cout << "listening on " << settings.bound_origin() << std::endl;

  // SIGINT and SIGTERM were blocked in every thread; this one waits for them
  // and stops the server, so the database closes cleanly.
  std::atomic<bool> listening_ended{false};
  std::jthread stopper([&server, &listening_ended, &change_waiters] {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    int received = 0;
    sigwait(&signals, &received);
    // A signal that comes before the server runs must still stop it.
    while (!listening_ended && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Held pulls are answered first: the stop waits for every worker.
    change_waiters.stop();
    server.stop();
  });
  // Says this server is alive and settles the calls of servers that stopped.
  std::jthread heartbeat([&metering](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait_for(lock, stop, std::chrono::seconds(Metering::kHeartbeatSeconds), [] { return false; });
      if (stop.stop_requested()) break;
      try {
        metering.settle_interrupted(false);
      } catch (const std::exception& error) {
        std::cerr << "[metering] the sweep failed: " << error.what() << "\n";
      }
    }
  });
  const bool served = server.listen_after_bind();
  listening_ended = true;
  heartbeat.request_stop();
  heartbeat.join();
  try {
    metering.leave();
  } catch (const std::exception& error) {
    std::cerr << "[metering] " << error.what() << "\n";
  }
  if (!served) {
    std::cerr << "tallyfern-backend: the server stopped unexpectedly\n";
    kill(getpid(), SIGTERM);  // ends the waiting thread
    return 1;
  }
  return 0;
}

}  // namespace

int run_backend(Settings& settings) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that hangs up mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    return serve(settings);
  } catch (const std::exception& error) {
    std::cerr << "tallyfern-backend: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace tallyfern::backend
