#pragma once

#include "audio/chunk_converter.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tide::audio {

// The converter of a running capture with the mono samples that wait for a whole chunk.
// Shared between the capture state and the stream's data callback; only the capture
// thread locks it, once per buffer.
class ResamplerState {
public:
    static constexpr std::size_t chunk_size = 1024;

    explicit ResamplerState(std::unique_ptr<ChunkConverter> converter);

    // Queues the buffer's mono samples, converts every whole chunk now waiting and returns
    // what came out (possibly nothing). Fewer than one chunk of samples stays queued.
    std::vector<float> convert(std::span<const float> mono);

private:
    std::mutex m_mutex;
    std::unique_ptr<ChunkConverter> m_converter;
    std::vector<float> m_input_buffer;
};

} // namespace tide::audio
