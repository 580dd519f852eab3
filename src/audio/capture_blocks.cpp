#include "audio/capture_blocks.h"

#include <algorithm>

namespace tide::audio {

CaptureBlocks CaptureBlocks::for_stream(std::uint32_t sample_rate, unsigned channels, std::size_t min_short_frames)
{
    // Whole frames, so that a block never splits one; a stream said to have no channels is
    // folded as one (the downmix copies it).
    std::size_t frame = std::max(channels, 1u);
    auto frames_for = [&](std::uint32_t ms) { return std::max<std::size_t>(std::size_t(sample_rate) * ms / 1000, 1); };
    return CaptureBlocks(std::max(frames_for(short_block_ms), min_short_frames) * frame, frames_for(block_ms) * frame);
}

CaptureBlocks::CaptureBlocks(std::size_t short_block_samples, std::size_t block_samples)
    : m_short_block_samples(std::max<std::size_t>(short_block_samples, 1))
    , m_block_samples(std::max<std::size_t>(block_samples, 1))
{
    m_pending.reserve(m_block_samples);
}

} // namespace tide::audio
