/*
 * Sends a sine through a fresh converter in chunks, drops the first half second of output, and
 * compares the RMS of the next two seconds with that of the input. Converter errors and short
 * output are thrown as std::runtime_error.
 */
#include "stopband.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tide::audio::bench {

double tone_gain_db(const ConverterFactory& make_converter, double frequency)
{
    constexpr std::uint32_t input_rate = 48000;
    constexpr std::uint32_t output_rate = 16000;
    constexpr std::size_t chunk_frames = 1024;
    constexpr double amplitude = 0.5;

    auto converter = make_converter({input_rate, output_rate, chunk_frames, 1});
    if (!converter)
        throw std::runtime_error(converter.error());

    std::vector<float> chunk(chunk_frames);
    std::vector<float> output;
    std::size_t n = 0;
    // Integer division gives 140 chunks, or 143,360 input frames: about 47,787 output samples,
    // above the 40,000 needed below.
    for (std::size_t c = 0; c < 3 * input_rate / chunk_frames; ++c) {
        for (auto& sample : chunk)
            sample = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n++) / input_rate));
        if (auto processed = (*converter)->process_chunk(chunk, output); !processed)
            throw std::runtime_error(processed.error());
    }

    // Two seconds well past every converter's start-up.
    const std::size_t skip = output_rate / 2;
    const std::size_t length = 2 * output_rate;
    if (output.size() < skip + length)
        throw std::runtime_error("converter gave too little output");
    double sum = 0;
    for (std::size_t i = skip; i < skip + length; ++i)
        sum += double(output[i]) * output[i];
    double output_rms = std::sqrt(sum / double(length));
    // A sine's RMS is its amplitude over the square root of 2. Equal levels give 0 dB, a tenth of
    // the level gives -20 dB.
    return 20 * std::log10(output_rms / (amplitude / std::numbers::sqrt2));
}

} // namespace tide::audio::bench
