#pragma once

#include "audio/device_layer.h"

namespace tide::audio::portaudio {

// The input devices of PortAudio's default host API (ALSA on Linux, where PulseAudio and
// PipeWire appear through ALSA's pulse plugin as "pulse" and "default").
class PortAudioHost final : public AudioHost {
public:
    hostra::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override;
    std::unique_ptr<InputDevice> default_input_device() override;
};

} // namespace tide::audio::portaudio
