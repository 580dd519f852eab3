#pragma once

#include "audio/sound_server.h"
#include "hostra/json.h"

#include <optional>
#include <string>

namespace tide::audio {

// One entry of the device list the page shows: the page offers the description and
// stores the name.
struct AudioDevice {
    std::string name;
    bool is_default = false;
    bool is_selected = false;
    std::string description;
};

hostra::Json serialize_audio_device(const AudioDevice& device);

// Names compare byte for byte.
AudioDevice to_audio_device(const SourceInfo& source, const std::optional<std::string>& default_name,
                            const std::optional<std::string>& selected_name);

} // namespace tide::audio
