#pragma once

#include <portaudio.h>

#include <memory>

namespace tide::audio::portaudio {

// Ends and closes released streams on a thread of its own, one after the other.
// Ending a stream waits for PortAudio's capture thread to go, and closing one talks to
// the sound server: the main thread must not wait for either. `keep_alive` is what the stream's callbacks
// point to; it goes only once the stream is closed.
void close_in_background(PaStream* stream, bool started, std::shared_ptr<void> keep_alive);

} // namespace tide::audio::portaudio
