#pragma once

#include "audio/device_layer.h"
#include "audio/pulse/pulse_connection.h"

#include <pulse/stream.h>

#include <memory>
#include <string>

namespace tide::audio::pulse {

// A record stream from one source. Playing connects it and returns once the server has
// set it up. Its callbacks run on the connection's event loop thread under the loop's
// lock, so releasing it (which takes that lock) waits at most for the buffer being
// handled, and no callback runs once the destructor returns. Releasing never waits for
// the device. A source that goes away (a headset pulled) or a server that ends fails the
// stream: that is reported once through the error callback and the stream delivers no more.
class PulseStream final : public InputStream {
public:
    static hostra::Result<std::unique_ptr<InputStream>> open(PulseConnection& connection, const std::string& source,
                                                             const StreamConfig& config, DataCallback on_data,
                                                             ErrorCallback on_error);
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    hostra::Result<void> play() override;

    // What the event loop calls back into; at a fixed address while the stream exists.
    struct Callbacks {
        PulseConnection* connection = nullptr;
        std::string source;
        DataCallback on_data;
        ErrorCallback on_error;
        bool playing = false;
    };

private:
    PulseStream(PulseConnection& connection, pa_stream* stream, pa_buffer_attr buffer, std::unique_ptr<Callbacks> callbacks);

    PulseConnection& m_connection;
    pa_stream* m_stream;
    pa_buffer_attr m_buffer;
    std::unique_ptr<Callbacks> m_callbacks;
};

} // namespace tide::audio::pulse
