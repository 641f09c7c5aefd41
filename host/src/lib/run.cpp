#include "lib/run.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lib/app_context.h"
#include "lib/application.h"
#include "local_server/local_server.h"

namespace tallyfern {

namespace {

// The one setup hook: start the loopback asset server, nothing else.
void setup(Application& app) { local_server::start(app.assets()); }

[[noreturn]] void fail_run(const char* why) {
  std::fprintf(stderr, "tallyfern: running the application failed: %s\n", why);
  std::abort();
}

// The option texts come from the application's own option parser, which
// needs no display; asking for them on a console must not fail.
bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "-h" || arg == "-?" || arg.starts_with("--help")) return true;
  }
  return false;
}

}  // namespace

void run(int argc, char** argv) {
  AppContext context = build_app_context_on_context_thread();
  if (!asks_for_help(argc, argv) && !gtk_init_check(&argc, &argv)) fail_run("cannot open the display");
  int status = 0;
  {
    Application app(std::move(context), setup);
    status = app.run(argc, argv);
  }
  std::exit(status);
}

}  // namespace tallyfern
