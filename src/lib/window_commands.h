#pragma once

#include "hostra/services/autostart.h"
#include "lib/window_command_bodies.h"

#include <memory>

namespace tide {

// Window "main" shown, hidden or sized for a dialog, and the login item switched through
// `autostart`.
std::unique_ptr<WindowCommands> make_window_commands(std::shared_ptr<hostra::Autostart> autostart);

} // namespace tide
