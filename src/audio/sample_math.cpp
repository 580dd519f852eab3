/*
 * Turns captured float samples into what the page receives: interleaved channels are averaged to
 * mono, measured for level, and packed as 16-bit PCM in base64. The functions keep no state, so
 * they may run on several threads at once.
 */
#include "audio/sample_math.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace tide::audio {

std::vector<float> downmix_to_mono(std::span<const float> samples, unsigned channels)
{
    if (channels < 2)
        return std::vector<float>(samples.begin(), samples.end());
    // Rounds up to keep an incomplete last group: 5 samples in 2 channels give (5 + 1) / 2 = 3
    // values.
    std::vector<float> mono((samples.size() + channels - 1) / channels);
    const float divisor = float(channels);
    for (std::size_t out = 0, start = 0; out < mono.size(); ++out, start += channels) {
        std::size_t end = std::min(samples.size(), start + channels);
        float sum = -0.0f;
        for (std::size_t i = start; i < end; ++i)
            sum += samples[i];
        mono[out] = sum / divisor;
    }
    return mono;
}

float level_db(std::span<const float> mono)
{
    float sum_of_squares = -0.0f;
    for (float sample : mono)
        sum_of_squares += sample * sample;
    float mean = sum_of_squares / (mono.empty() ? 1.0f : float(mono.size()));
    // An RMS of 0.1 gives -1 and so -20 dB; silence gives minus infinity, which the floor catches.
    float logarithm = std::log10(std::sqrt(mean));
    // Written so that NaN falls to the floor too.
    if (!(logarithm >= -60.0f))
        logarithm = -60.0f;
    return 20.0f * logarithm;
}

std::int16_t f32_to_pcm16(float sample)
{
    // Clamping would let NaN through, and converting it to an integer is undefined.
    if (std::isnan(sample))
        return 0;
    return std::int16_t(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

std::vector<std::uint8_t> pcm16_le(std::span<const float> samples)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (float sample : samples) {
        // Unsigned, so the shift works on plain bits: -1.0 becomes -32767, or 0x8001, stored as 01
        // 80.
        auto bits = std::uint16_t(f32_to_pcm16(sample));
        bytes.push_back(std::uint8_t(bits & 0xff));
        bytes.push_back(std::uint8_t(bits >> 8));
    }
    return bytes;
}

hostra::Json pcm16_le_payload(std::span<const float> samples)
{
    std::vector<std::uint8_t> bytes = pcm16_le(samples);
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    hostra::Json payload = std::string(encoded);
    g_free(encoded);
    return payload;
}

} // namespace tide::audio
