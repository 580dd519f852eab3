#pragma once

#include "audio/device_layer.h"

#include <portaudio.h>

namespace tide::audio::portaudio {

// A device by its place in PortAudio's list. A later refresh of the list may give that
// place to another device, so the device also remembers the name it was found with and
// refuses to stand in for a different one.
class PortAudioDevice final : public InputDevice {
public:
    static std::unique_ptr<InputDevice> at(PaDeviceIndex index);

    hostra::Result<std::string> name() const override;
    // The format capture asks for; see the choice of rate and channel count in the source.
    hostra::Result<InputFormat> default_input_format() const override;
    hostra::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) override;

private:
    PortAudioDevice(PaDeviceIndex index, std::string name) : m_index(index), m_name(std::move(name)) { }
    hostra::Result<const PaDeviceInfo*> info() const;

    PaDeviceIndex m_index;
    std::string m_name;
};

} // namespace tide::audio::portaudio
