#pragma once

#include "hostra/json.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tide::audio {

// One sample per group of `channels` interleaved samples, the group's mean. A last,
// incomplete group is divided by the full channel count as well. Fewer than two channels:
// a copy.
std::vector<float> downmix_to_mono(std::span<const float> samples, unsigned channels);

// The level of a buffer in dB from its RMS. The floor applies to the logarithm before it
// is scaled, so silence (or an empty buffer) reads -1200 dB while quiet sound keeps its
// true value.
float level_db(std::span<const float> mono);

// Clamped, scaled by 32,767 and truncated toward zero; NaN becomes 0, so -32,768 never
// occurs.
std::int16_t f32_to_pcm16(float sample);

// The samples as signed 16-bit little-endian PCM.
std::vector<std::uint8_t> pcm16_le(std::span<const float> samples);

// The "audio-data" payload: the PCM bytes as one base64 string, which the page turns back
// into bytes at once; a JSON number per byte cost both sides several times as much.
hostra::Json pcm16_le_payload(std::span<const float> samples);

} // namespace tide::audio
