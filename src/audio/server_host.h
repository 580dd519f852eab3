#pragma once

#include "audio/device_layer.h"
#include "audio/sound_server.h"

namespace tide::audio {

// The sound server's sources as the audio layer's devices. The device list is the
// microphone list (see microphones_in_list_order), so only its sources can be chosen; the
// default device is the server's default source, whatever it is.
class ServerHost final : public AudioHost {
public:
    explicit ServerHost(SoundServer& server) : m_server(server) { }

    hostra::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override;
    std::unique_ptr<InputDevice> default_input_device() override;

private:
    SoundServer& m_server;
};

} // namespace tide::audio
