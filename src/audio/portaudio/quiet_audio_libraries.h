#pragma once

namespace tide::audio::portaudio {

// PortAudio probes every device that ALSA's configuration names and tries to reach a
// JACK server. On a desktop without them, ALSA and JACK print a screen of diagnostics
// ("Unknown PCM cards.pcm.rear", "jack server is not running") to standard error,
// which would end up in the user's terminal or journal on every start. They say nothing
// about the devices capture uses; PortAudio's own results carry every error that
// matters. Call before PortAudio initialises.
void quiet_audio_libraries();

} // namespace tide::audio::portaudio
