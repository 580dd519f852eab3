#pragma once

#include "audio/audio_command_bodies.h"

#include <memory>

namespace tide::audio {

std::unique_ptr<AudioCommands> make_audio_commands();

// Readies the sound system ahead of the first capture, in the background. For the running
// instance only, once it knows it is the one that stays.
void prepare_audio();

} // namespace tide::audio
