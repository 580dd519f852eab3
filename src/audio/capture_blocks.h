#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tide::audio {

// A stream's captured samples gathered into blocks of a fixed length of audio. The sound
// server hands over whatever it has (a few frames to a few hundred, hundreds of times a
// second), and everything done per buffer downstream (the level, the silence watch, one
// "audio-data" event crossing into the page and on to the backend) costs per call, not per
// sample: in whole blocks it runs at a pace set by the audio alone.
//
// A stream starts with short blocks, until one of them sends audio (a converter gives
// nothing until its filter has filled) or a whole block's length has gone by: the page
// hears the microphone as soon after a start as it did when buffers came as they were.
//
// Owned by one stream's data callback and used on its capture thread only; once the stream
// is gone, the thread that released it may take what still waits.
class CaptureBlocks {
public:
    static constexpr std::uint32_t block_ms = 100;
    static constexpr std::uint32_t short_block_ms = 20;

    // Block sizes in interleaved samples for a stream of that rate and channel count, a
    // short block at least `min_short_frames` long.
    static CaptureBlocks for_stream(std::uint32_t sample_rate, unsigned channels, std::size_t min_short_frames);
    CaptureBlocks(std::size_t short_block_samples, std::size_t block_samples);

    // Hands every block that the samples complete to `on_block`, in order; the rest waits.
    // `on_block` tells whether the block sent any audio on.
    template<typename OnBlock>
    void add(std::span<const float> samples, OnBlock&& on_block)
    {
        while (!samples.empty()) {
            std::size_t wanted = current_block_samples() - m_pending.size();
            // A piece that holds a whole block by itself goes on without a copy.
            if (m_pending.empty() && samples.size() >= wanted) {
                hand_on(samples.first(wanted), on_block);
                samples = samples.subspan(wanted);
                continue;
            }
            std::size_t taken = std::min(wanted, samples.size());
            m_pending.insert(m_pending.end(), samples.begin(), samples.begin() + std::ptrdiff_t(taken));
            samples = samples.subspan(taken);
            if (m_pending.size() == current_block_samples()) {
                hand_on(std::span<const float>(m_pending), on_block);
                m_pending.clear();
            }
        }
    }

    // What waits short of a whole block, handed on now (nothing when nothing waits): the
    // stream has ended, and the last words must not stay behind.
    template<typename OnBlock>
    void take_rest(OnBlock&& on_block)
    {
        if (m_pending.empty())
            return;
        hand_on(std::span<const float>(m_pending), on_block);
        m_pending.clear();
    }

private:
    std::size_t current_block_samples() const { return m_short_blocks ? m_short_block_samples : m_block_samples; }

    template<typename OnBlock>
    void hand_on(std::span<const float> block, OnBlock& on_block)
    {
        m_handed_samples += block.size();
        bool sent = on_block(block);
        if (sent || m_handed_samples >= m_block_samples)
            m_short_blocks = false;
    }

    std::size_t m_short_block_samples;
    std::size_t m_block_samples;
    bool m_short_blocks = true;
    std::size_t m_handed_samples = 0;
    std::vector<float> m_pending;
};

} // namespace tide::audio
