#include "audio/resampler_state.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::audio {

ResamplerState::ResamplerState(std::unique_ptr<ChunkConverter> converter)
    : m_converter(std::move(converter))
{
    // Room for two chunks, so that appending a buffer seldom reallocates.
    m_input_buffer.reserve(2 * chunk_size);
}

std::vector<float> ResamplerState::convert(std::span<const float> mono)
{
    std::vector<float> output;
    std::lock_guard lock(m_mutex);
    m_input_buffer.insert(m_input_buffer.end(), mono.begin(), mono.end());

    std::size_t consumed = 0;
    while (m_input_buffer.size() - consumed >= chunk_size) {
        std::span<const float> chunk(m_input_buffer.data() + consumed, chunk_size);
        consumed += chunk_size;
        // A failed chunk loses only what it did not give: frames it appended before the
        // failure are sent, and the rest of the buffer goes on.
        if (auto converted = m_converter->process_chunk(chunk, output); !converted)
            hostra::log_err(fmt::format("[Audio] Resampling error: {}", converted.error()));
    }
    m_input_buffer.erase(m_input_buffer.begin(), m_input_buffer.begin() + std::ptrdiff_t(consumed));
    return output;
}

} // namespace tide::audio
