#pragma once

#include "hostra/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tide::audio {

// A sample-rate converter fed fixed chunks of one channel.
class ChunkConverter {
public:
    virtual ~ChunkConverter() = default;
    // Takes exactly one chunk of input frames and appends the frames it can give back so
    // far. The count varies from call to call (a filter delays its first output), while
    // the stream as a whole comes out at the output rate. On failure the frames already
    // appended stay: they are good audio, and only the rest of the chunk is lost.
    virtual hostra::Result<void> process_chunk(std::span<const float> chunk, std::vector<float>& output) = 0;
};

struct ConverterSpec {
    std::uint32_t input_rate = 0;
    std::uint32_t output_rate = 0;
    std::size_t chunk_frames = 0;
    unsigned channels = 1;
};

using ConverterFactory = std::function<hostra::Result<std::unique_ptr<ChunkConverter>>(const ConverterSpec&)>;

} // namespace tide::audio
