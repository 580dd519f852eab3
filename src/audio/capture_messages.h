#pragma once

#include "audio/sound_server.h"

#include <string_view>

namespace tide::audio {

// What the user reads in the overlay when the microphone cannot be opened or is lost. A
// missing server and a missing microphone are told apart: the user fixes each differently.
inline constexpr std::string_view no_sound_server_text = "No sound server is running";
inline constexpr std::string_view no_microphone_text = "No microphone found";
inline constexpr std::string_view server_not_responding_text = "The sound server is not responding";

std::string_view capture_loss_text(CaptureLoss loss);

} // namespace tide::audio
