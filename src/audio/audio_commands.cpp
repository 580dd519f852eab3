#include "audio/audio_commands.h"

#include "audio/audio_capture_commands.h"
#include "audio/portaudio/portaudio_host.h"
#include "audio/portaudio/portaudio_library.h"
#include "audio/soxr_converter.h"

namespace tide::audio {

std::unique_ptr<AudioCommands> make_audio_commands()
{
    // Never destroyed, like the selected device and the counters: a stream released
    // late in the process's exit may still need its host.
    static auto* host = new portaudio::PortAudioHost;
    return std::make_unique<AudioCaptureCommands>(*host, SoxrConverter::create, process_selected_device(),
                                                  process_capture_counters());
}

void prepare_audio() { portaudio::initialise_in_background(); }

} // namespace tide::audio
