#pragma once

#include "audio/pulse/pulse_connection.h"
#include "audio/sound_server.h"

namespace tide::audio::pulse {

// The desktop's sound server through libpulse: PulseAudio, or PipeWire's PulseAudio
// service, which speaks the same protocol.
class PulseServer final : public SoundServer {
public:
    explicit PulseServer(PulseConnection& connection) : m_connection(connection) { }

    hostra::Result<SourceSnapshot> sources() override;
    hostra::Result<std::unique_ptr<InputStream>> open_record_stream(const std::string& source_name,
                                                                    const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) override;

private:
    PulseConnection& m_connection;
};

} // namespace tide::audio::pulse
