#pragma once

#include <portaudio.h>

#include <memory>

namespace tide::audio::portaudio {

// Stops and closes released streams on a thread of its own, one after the other.
// Stopping waits for PortAudio's capture thread, which waits for the sound server's
// next buffer: that can take seconds from a source that has not delivered yet, and
// the main thread must not wait for it. `keep_alive` is what the stream's callbacks
// point to; it goes only once the stream is closed.
void close_in_background(PaStream* stream, bool started, std::shared_ptr<void> keep_alive);

} // namespace tide::audio::portaudio
