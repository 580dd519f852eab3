#pragma once

#include "audio/pulse/pulse_connection.h"
#include "audio/sound_server.h"

#include <pulse/stream.h>

#include <memory>
#include <string>

namespace tide::audio::pulse {

// A record stream from one source, as a capture. Opening only asks the server for the
// stream; the capture reports streaming once the server has set it up, or lost when it
// has not within the open bound, when the source goes away (a headset pulled) or when the
// server ends. Its callbacks run on the connection's event loop thread under the loop's
// lock, so releasing it (which takes that lock) waits at most for the buffer being
// handled, and no callback runs once the destructor returns. Releasing never waits for
// the server.
class PulseStream final : public Capture {
public:
    static hostra::Result<std::unique_ptr<Capture>> open(PulseConnection& connection, const std::string& source,
                                                         InputFormat format, SamplesCallback on_samples,
                                                         CaptureChangeCallback on_change);
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // What the event loop calls back into; at a fixed address while the stream exists.
    struct Callbacks {
        PulseConnection* connection = nullptr;
        std::string source;
        SamplesCallback on_samples;
        CaptureChangeCallback on_change;
        pa_time_event* open_deadline = nullptr;
        CaptureState state = CaptureState::opening;
    };

private:
    PulseStream(PulseConnection& connection, pa_stream* stream, std::unique_ptr<Callbacks> callbacks);

    PulseConnection& m_connection;
    pa_stream* m_stream;
    std::unique_ptr<Callbacks> m_callbacks;
};

} // namespace tide::audio::pulse
