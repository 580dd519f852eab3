#pragma once

#include "audio/audio_state.h"
#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/result.h"

#include <string>

namespace tide::audio {

// The audio commands' bodies as the command dispatcher calls them; tests substitute fakes.
class AudioCommands {
public:
    virtual ~AudioCommands() = default;
    // Connects to the sound server and follows it from now on (its sources, its going away
    // and coming back). Called once the program knows it is the running instance.
    virtual void watch_sound_server() = 0;
    // The name of the input device being opened.
    virtual hostra::Result<std::string> start_audio_capture(hostra::AppHandle& app, AudioState& state) = 0;
    virtual void stop_audio_capture(hostra::AppHandle& app, AudioState& state) = 0;
    virtual hostra::Result<void> set_audio_device(const std::string& device_name) = 0;
    // An array of {"name","is_default","is_selected","description"}.
    virtual hostra::Json list_audio_devices() = 0;
};

} // namespace tide::audio
