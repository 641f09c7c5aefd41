#pragma once

#include "services/dispatcher.h"

namespace tallyfern {

// A dispatcher that runs each completion on the GTK main loop, whatever thread
// hands it over.
Dispatcher main_loop_dispatcher();

}  // namespace tallyfern
