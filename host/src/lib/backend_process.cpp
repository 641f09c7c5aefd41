#include "lib/backend_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

constexpr int kStopPolls = 250;
constexpr gulong kStopPollMicroseconds = 20'000;

// Runs in the child between fork and exec: async-signal-safe calls only. A
// parent that died before the request was made would never send the signal.
void stop_with_parent(gpointer parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != *static_cast<const pid_t*>(parent)) _exit(1);
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

Result<std::unique_ptr<BackendProcess>> BackendProcess::spawn(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments) {
  std::vector<gchar*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  std::vector<std::string> owned(arguments);
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t parent = getpid();
  GPid pid = 0;
  GError* raw_error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL),
                     stop_with_parent, &parent, &pid, &raw_error)) {
    GErrorPtr error(raw_error);
    return Error{error->message};
  }
  return std::make_unique<BackendProcess>(Spawned{pid});
}

BackendProcess::~BackendProcess() {
  if (reaped_) return;
  kill(pid_, SIGTERM);
  for (int poll = 0; poll < kStopPolls; ++poll) {
    if (ended()) return;
    g_usleep(kStopPollMicroseconds);
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> BackendProcess::ended() {
  if (reaped_) return "ended";
  int status = 0;
  pid_t waited = waitpid(pid_, &status, WNOHANG);
  if (waited == 0 || (waited < 0 && errno == EINTR)) return std::nullopt;
  reaped_ = true;
  return waited < 0 ? "ended" : describe(status);
}

}  // namespace tallyfern
