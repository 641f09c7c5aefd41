#pragma once

namespace tallyfern {

// Builds the context, the application and its services, runs the event loop,
// and ends the process with the loop's exit status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tallyfern
