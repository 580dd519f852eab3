/*
 * Declares a resampler that feeds chunks of a fixed size through one soxr stream and appends what
 * comes out to the caller's vector.
 */
#pragma once

#include "audio/chunk_converter.h"

#include <soxr.h>

namespace tide::audio {

// The SoX resampler, streaming: every chunk continues the same filtered signal.
class SoxrConverter final : public ChunkConverter {
public:
    static hostra::Result<std::unique_ptr<ChunkConverter>> create(const ConverterSpec& spec);
    ~SoxrConverter() override;
    SoxrConverter(const SoxrConverter&) = delete;
    SoxrConverter& operator=(const SoxrConverter&) = delete;

    hostra::Result<void> process_chunk(std::span<const float> chunk, std::vector<float>& output) override;

private:
    SoxrConverter(soxr_t resampler, const ConverterSpec& spec);

    // Owned: the destructor deletes it, so a copy would delete it twice.
    soxr_t m_resampler;
    ConverterSpec m_spec;
    // In frames, per soxr call: 480 frames from 48000 to 16000 Hz give 2 * 160 + 64 = 384.
    std::size_t m_output_room;
};

} // namespace tide::audio
