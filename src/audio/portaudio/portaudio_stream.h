#pragma once

#include "audio/device_layer.h"

#include <portaudio.h>

#include <atomic>
#include <memory>

namespace tide::audio::portaudio {

// An open PortAudio input stream. Releasing it stops the stream and waits for its
// callback thread, then closes it.
class PortAudioStream final : public InputStream {
public:
    static hostra::Result<std::unique_ptr<InputStream>> open(const PaStreamParameters& parameters,
                                                             std::uint32_t sample_rate, DataCallback on_data,
                                                             ErrorCallback on_error);
    ~PortAudioStream() override;
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    hostra::Result<void> play() override;

    // What PortAudio's threads call back into. Kept at a fixed address for the stream's
    // whole life.
    struct Callbacks {
        DataCallback on_data;
        ErrorCallback on_error;
        unsigned channels = 0;
        std::atomic<bool> releasing {false};
    };

private:
    PortAudioStream(PaStream* stream, std::unique_ptr<Callbacks> callbacks);

    PaStream* m_stream;
    std::unique_ptr<Callbacks> m_callbacks;
    bool m_started = false;
};

} // namespace tide::audio::portaudio
