#pragma once

#include "audio/pulse/pulse_connection.h"
#include "audio/sound_server.h"

namespace tide::audio::pulse {

// The desktop's sound server through libpulse: PulseAudio, or PipeWire's PulseAudio
// service, which speaks the same protocol.
class PulseServer final : public SoundServer {
public:
    explicit PulseServer(PulseConnection& connection) : m_connection(connection) { }

    void start_watching() override { m_connection.start(); }
    ServerView view() override { return m_connection.view(); }
    hostra::Result<std::unique_ptr<Capture>> open_capture(const std::string& source_name, InputFormat format,
                                                          SamplesCallback on_samples,
                                                          CaptureChangeCallback on_change) override;

private:
    PulseConnection& m_connection;
};

} // namespace tide::audio::pulse
