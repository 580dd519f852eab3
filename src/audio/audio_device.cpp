/*
 * Turns a sound server's source into the page's device entry by comparing names, and writes such
 * an entry as a JSON object.
 */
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

AudioDevice to_audio_device(const SourceInfo& source, const std::optional<std::string>& default_name,
                            const std::optional<std::string>& selected_name)
{
    // An absent name makes its flag false before anything is dereferenced; one source can carry
    // both flags.
    return AudioDevice {
        .name = source.name,
        .is_default = default_name && *default_name == source.name,
        .is_selected = selected_name && *selected_name == source.name,
        .description = source.description,
    };
}

} // namespace tide::audio
