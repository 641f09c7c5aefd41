#pragma once

#include <functional>

namespace tallyfern {

// Hands a completion to the thread that owns the caller. The host passes
// "run on the GTK main loop", so services may finish work on any thread while
// every answer reaches the pages from the main thread.
using Dispatcher = std::function<void(std::function<void()>)>;

}  // namespace tallyfern
