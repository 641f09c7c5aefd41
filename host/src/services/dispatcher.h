#pragma once

#include <functional>

namespace tallyfern {

// Hands a completion to the thread that owns the caller. The host passes
// "run on the GTK main loop", so services may finish work on any thread while
// every answer reaches the pages from the main thread. Services call it from
// their worker threads, so it must be safe to call from any thread.
using Dispatcher = std::function<void(std::function<void()>)>;

}  // namespace tallyfern
