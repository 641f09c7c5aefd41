/*
 * Passes log messages to one replaceable sink and drops them while none is set.
 */
#include "core/log.h"

#include <mutex>

namespace tallyfern::log {

namespace {

std::mutex sink_mutex;
Sink installed_sink;

void emit(Level level, std::string_view message) {
  // The lock is held during the sink's call, so calls never overlap, and a sink must not log or
  // replace itself.
  std::lock_guard lock(sink_mutex);
  if (installed_sink) installed_sink(level, message);
}

}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex);
  installed_sink = std::move(sink);
}

void error(std::string_view message) { emit(Level::error, message); }
void warning(std::string_view message) { emit(Level::warning, message); }
void info(std::string_view message) { emit(Level::info, message); }

}  // namespace tallyfern::log
