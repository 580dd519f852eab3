#pragma once

#include "lib/command_bodies.h"

#include <memory>

namespace tide {

std::unique_ptr<WindowCommands> make_window_commands();

} // namespace tide
