#pragma once

#include "audio/audio_command_bodies.h"

#include <memory>

namespace tide::audio {

// The commands on the desktop's sound server, which they connect to once told to watch it.
std::unique_ptr<AudioCommands> make_audio_commands();

} // namespace tide::audio
