#pragma once

#include "hostra/result.h"

#include <portaudio.h>

#include <mutex>
#include <string>

namespace tide::audio::portaudio {

// Initialises PortAudio on first use and keeps it up for the rest of the run: every
// initialisation probes each ALSA and JACK device, about 100 ms on the calling thread
// (the main thread for the commands). Safe to call from any thread, any number of
// times; a failed initialisation is tried again on the next call. The sound server's
// own devices ("default", "pulse") follow microphones plugged in later. An
// initialisation under way on another thread is waited for a few seconds at most.
hostra::Result<void> ensure_initialised();

// Starts the initialisation on a thread of its own, so that the first capture, which
// people start speaking into at once, does not wait for the device probing. Only for the
// instance that stays: a launch that hands over and ends must not touch the sound system.
void initialise_in_background();

// PortAudio keeps its open streams in one list without a lock of its own: opening and
// closing streams hold this lock, since a released stream is closed on another thread.
std::unique_lock<std::mutex> lock_stream_list();

// PortAudio's text for an error, or the host API's own text when PortAudio only knows
// that the host failed.
std::string error_text(PaError error);

} // namespace tide::audio::portaudio
