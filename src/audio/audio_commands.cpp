#include "audio/audio_commands.h"

#include "audio/audio_capture_commands.h"
#include "audio/pulse/pulse_server.h"
#include "audio/soxr_converter.h"

namespace tide::audio {

std::unique_ptr<AudioCommands> make_audio_commands()
{
    // Never destroyed, like the selected device and the counters: a stream released
    // late in the process's exit may still need its server.
    static auto* server = new pulse::PulseServer(pulse::process_pulse_connection());
    return std::make_unique<AudioCaptureCommands>(*server, SoxrConverter::create, process_selected_device(),
                                                  process_capture_counters());
}

} // namespace tide::audio
