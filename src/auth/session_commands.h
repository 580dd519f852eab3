#pragma once

#include "lib/command_bodies.h"

#include <memory>

namespace tide::auth {

std::unique_ptr<SessionCommands> make_session_commands();

} // namespace tide::auth
