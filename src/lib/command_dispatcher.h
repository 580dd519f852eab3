#pragma once

#include "lib/command_bodies.h"

#include <optional>
#include <string_view>

namespace tide {

// Runs one of the application's own commands. Answers nullopt when the name is not one
// of them (the bridge then rejects with "Command {} not found"); otherwise the call's
// result or its error text. Runs on the main thread.
std::optional<hostra::Result<hostra::Json>> invoke_handler(CommandBodies& bodies, hostra::AppHandle& app,
                                                           std::string_view command, const hostra::Json& args);

} // namespace tide
