#pragma once

#include "audio/device_layer.h"

#include <portaudio.h>

#include <memory>
#include <mutex>

namespace tide::audio::portaudio {

// An open PortAudio input stream. Releasing it shuts the stream's callbacks off at once
// (no callback runs once the destructor returns) and leaves stopping and closing the
// stream itself to a background thread, so a release never waits for the device.
class PortAudioStream final : public InputStream {
public:
    static hostra::Result<std::unique_ptr<InputStream>> open(const PaStreamParameters& parameters,
                                                             std::uint32_t sample_rate,
                                                             unsigned long frames_per_buffer, DataCallback on_data,
                                                             ErrorCallback on_error);
    ~PortAudioStream() override;
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    hostra::Result<void> play() override;

    // What PortAudio's threads call back into. Kept at a fixed address until PortAudio
    // has closed the stream, which may be after this object is gone.
    struct Callbacks {
        DataCallback on_data;
        ErrorCallback on_error;
        unsigned channels = 0;
        // Held by PortAudio's thread for each buffer; the release takes it to shut the
        // callbacks off, so it waits at most for the buffer being handled.
        std::mutex gate;
        bool released = false;
    };

private:
    PortAudioStream(PaStream* stream, std::shared_ptr<Callbacks> callbacks);

    PaStream* m_stream;
    std::shared_ptr<Callbacks> m_callbacks;
    bool m_started = false;
};

} // namespace tide::audio::portaudio
