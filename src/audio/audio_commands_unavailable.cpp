/*
 * Implements make_audio_commands without a sound server: starting a capture or choosing a device
 * returns what unavailable() makes of a command name, and the device list is an empty array.
 */
#include "audio/audio_commands.h"
#include "lib/unavailable.h"

namespace tide::audio {

namespace {

class UnavailableAudioCommands final : public AudioCommands {
public:
    hostra::Result<std::string> start_audio_capture(hostra::AppHandle&, AudioState&) override
    {
        return unavailable("start_audio_capture");
    }
    void stop_audio_capture(AudioState&) override { }
    // The name handed on ends in "_cmd", unlike the method's own.
    hostra::Result<void> set_audio_device(const std::string&) override { return unavailable("set_audio_device_cmd"); }
    hostra::Json list_audio_devices() override { return hostra::Json::array(); }
};

} // namespace

std::unique_ptr<AudioCommands> make_audio_commands() { return std::make_unique<UnavailableAudioCommands>(); }

} // namespace tide::audio
