#pragma once

#include "hostra/result.h"

#include <portaudio.h>

#include <string>

namespace tide::audio::portaudio {

// Initialises PortAudio on first use; safe to call from any thread, any number of times.
// A failed initialisation is tried again on the next call.
hostra::Result<void> ensure_initialised();

// PortAudio reads the device list once per initialisation. Initialising again lets a
// microphone plugged in since show up, which is possible only while no stream is open
// (terminating would close them); otherwise the list stays as it was.
hostra::Result<void> refresh_device_list();

// Streams tell the library they exist, so that a refresh never closes one.
void note_stream_opened();
void note_stream_closed();

// PortAudio's text for an error, or the host API's own text when PortAudio only knows
// that the host failed.
std::string error_text(PaError error);

} // namespace tide::audio::portaudio
