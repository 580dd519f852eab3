#pragma once

#include "hostra/services/global_shortcuts.h"

#include <memory>

namespace hostra {

// Global shortcuts as passive key grabs on the root window, on an X connection of
// their own (DISPLAY). The connection is read by the GLib default main context rather
// than by a thread of its own: grabs, ungrabs and reports then all happen on the main
// thread, a registration learns at once whether another client holds the combination,
// and nothing needs a lock. While the main thread is busy, key events wait in the
// connection and arrive later, in order.
Result<std::unique_ptr<GlobalShortcuts>> create_x11_global_shortcuts();

} // namespace hostra
