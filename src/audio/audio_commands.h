#pragma once

#include "lib/command_bodies.h"

#include <memory>

namespace tide::audio {

std::unique_ptr<AudioCommands> make_audio_commands();

} // namespace tide::audio
