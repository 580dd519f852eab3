/*
 * Opens a capture by handing the request and its callbacks to PulseStream::open() on the shared
 * connection; an error from there reaches the caller unchanged.
 */
#include "audio/pulse/pulse_server.h"

#include "audio/pulse/pulse_stream.h"

namespace tide::audio::pulse {

hostra::Result<std::unique_ptr<Capture>> PulseServer::open_capture(const std::string& source_name, InputFormat format,
                                                                   SamplesCallback on_samples,
                                                                   CaptureChangeCallback on_change)
{
    return PulseStream::open(m_connection, source_name, format, std::move(on_samples), std::move(on_change));
}

} // namespace tide::audio::pulse
