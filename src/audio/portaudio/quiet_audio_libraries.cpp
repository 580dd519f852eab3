/*
 * Swaps the message handlers of ALSA and JACK for functions that do nothing; the handlers are
 * process-wide, so other users of these libraries fall silent too.
 */
#include "audio/portaudio/quiet_audio_libraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

namespace tide::audio::portaudio {

namespace {

void drop_alsa_message(const char*, int, const char*, int, const char*, ...) { }
void drop_jack_message(const char*) { }

} // namespace

void quiet_audio_libraries()
{
    snd_lib_error_set_handler(&drop_alsa_message);
    jack_set_error_function(&drop_jack_message);
    jack_set_info_function(&drop_jack_message);
}

} // namespace tide::audio::portaudio
