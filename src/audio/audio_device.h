#pragma once

#include "audio/device_layer.h"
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

// None when the device's name cannot be read: such a device is not listed and cannot be
// chosen. Names compare byte for byte.
std::optional<AudioDevice> to_audio_device(const InputDevice& device, const std::optional<std::string>& default_name,
                                           const std::optional<std::string>& selected_name);

} // namespace tide::audio
