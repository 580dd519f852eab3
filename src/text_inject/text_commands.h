/*
 * Declares the factory that gives callers a TextCommands they own.
 */
#pragma once

#include "lib/command_bodies.h"

#include <memory>

namespace tide::text_inject {

std::unique_ptr<TextCommands> make_text_commands();

} // namespace tide::text_inject
