#pragma once

#include <functional>

namespace hostra {

// The one way to reach the GTK main loop from another thread: the function runs on
// the main thread at its next iteration, in the order the calls were made.
void dispatch_to_main(std::function<void()> fn);

// True on the thread that runs the main loop.
bool is_main_thread();

} // namespace hostra
