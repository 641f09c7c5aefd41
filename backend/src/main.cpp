/*
 * Turns the command line into settings and runs the backend with them; help goes to stdout with
 * exit code 0, a bad command line to stderr with 2, and otherwise run_backend's result is the exit
 * code.
 */
#include <iostream>

#include "app/backend_app.h"
#include "config/settings_flags.h"

int main(int argc, char** argv) {
  tallyfern::backend::Settings settings;
  const auto flags = tallyfern::backend::parse_flags(argc, argv, settings);
  switch (flags.action) {
    case tallyfern::backend::FlagOutcome::Action::help:
      std::cout << tallyfern::backend::usage_text();
      return 0;
    case tallyfern::backend::FlagOutcome::Action::error:
      std::cerr << "tallyfern-backend: " << flags.message << "\n\n" << tallyfern::backend::usage_text();
      return 2;
    case tallyfern::backend::FlagOutcome::Action::run:
      break;
  }
  return tallyfern::backend::run_backend(settings);
}
