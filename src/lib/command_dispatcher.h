#pragma once

#include "hostra/plugin.h"
#include "lib/command_bodies.h"

#include <optional>
#include <string_view>

namespace tide {

// Runs one of the application's own commands. False when the name is not one of them
// (the bridge then rejects with "Command {} not found"); otherwise the call's result or
// its error text goes to `answer`, once, on the main thread: before this returns, or
// later for a command that takes long (the insertion of a typed text).
bool invoke_handler(CommandBodies& bodies, hostra::AppHandle& app, std::string_view command, const hostra::Json& args,
                    const hostra::Answer& answer);

} // namespace tide
