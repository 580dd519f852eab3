#include "audio/audio_device.h"

namespace tide::audio {

hostra::Json serialize_audio_device(const AudioDevice& device)
{
    return hostra::Json {
        {"name", device.name},
        {"is_default", device.is_default},
        {"is_selected", device.is_selected},
        {"description", device.description},
    };
}

std::optional<AudioDevice> to_audio_device(const InputDevice& device, const std::optional<std::string>& default_name,
                                           const std::optional<std::string>& selected_name)
{
    auto name = device.name();
    if (!name)
        return std::nullopt;
    return AudioDevice {
        .name = *name,
        .is_default = default_name && *default_name == *name,
        .is_selected = selected_name && *selected_name == *name,
        .description = device.description(),
    };
}

} // namespace tide::audio
