/*
 * Checks the soxr-based converter by measurement instead of by comparing stored samples. Each
 * parameterised test synthesises a sine at one input rate, pushes it through a fresh converter in
 * fixed chunks, skips the filter's start-up and measures one second of what came out. One tone
 * must pass unchanged, and one above the new Nyquist frequency must nearly vanish. A last test
 * covers refused settings and a refused chunk.
 */
#include "tone_analysis.h"
#include "audio/soxr_converter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <numbers>
#include <vector>

namespace tide::audio {
namespace {

using tide::testing::measured_frequency;

constexpr std::size_t chunk_frames = 1024;
constexpr double output_rate = 16000.0;

// Rounds up, so the tone lasts at least the time asked for: 2 s at 48000 Hz is 93.75 chunks, so 94
// are sent, or 96,256 frames.
std::size_t chunks_for(double seconds, std::uint32_t input_rate)
{
    return std::size_t(std::ceil(seconds * input_rate / chunk_frames));
}

// Streams a tone through the converter the way capture does, one 1,024-frame chunk per
// call, and returns everything that came out.
std::vector<float> convert_tone(std::uint32_t input_rate, double frequency, double amplitude, double seconds)
{
    auto converter = SoxrConverter::create({input_rate, std::uint32_t(output_rate), chunk_frames, 1});
    EXPECT_TRUE(converter.ok()) << converter.error();
    // EXPECT does not stop the function, so this return avoids using a failed result; the callers'
    // size assertions then fail on the empty output.
    if (!converter)
        return {};
    std::size_t chunks = chunks_for(seconds, input_rate);
    std::vector<float> chunk(chunk_frames);
    std::vector<float> output;
    // Runs on across chunks to keep the sine's phase continuous; restarting it per chunk would add
    // a jump at the boundaries and spoil the measurements.
    std::size_t n = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (auto& sample : chunk)
            sample = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n++) / input_rate));
        auto processed = (*converter)->process_chunk(chunk, output);
        EXPECT_TRUE(processed.ok()) << processed.error();
    }
    return output;
}

// Needs at least one sample, as an empty span would divide zero by zero.
double rms(std::span<const float> samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

struct ToneCase {
    const char* name;
    std::uint32_t input_rate;

    friend void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }
};

class ResamplingQualityTest : public ::testing::TestWithParam<ToneCase> { };

TEST_P(ResamplingQualityTest, KeepsASpeechBandToneAtItsFrequencyAndLevel)
{
    const double seconds = 2.0;
    auto output = convert_tone(GetParam().input_rate, 1000.0, 0.5, seconds);

    // The stream as a whole runs at 16,000 Hz; only the filter's delay (under 80 ms) is
    // still inside.
    double expected_count
        = double(chunks_for(seconds, GetParam().input_rate) * chunk_frames) * output_rate / GetParam().input_rate;
    EXPECT_LE(double(output.size()), expected_count + 1);
    EXPECT_GE(double(output.size()), expected_count + 1 - 0.08 * output_rate);

    // Past the filter's start-up, a whole second.
    ASSERT_GT(output.size(), std::size_t(1.25 * output_rate));
    // Samples 3,200 to 19,199; the assertion above guarantees more than 20,000, so the span stays
    // inside the output.
    std::span<const float> settled(output.data() + std::size_t(0.2 * output_rate), std::size_t(output_rate));
    EXPECT_NEAR(measured_frequency(settled, output_rate), 1000.0, 0.5);
    double level_change_db = 20 * std::log10(rms(settled) / (0.5 / std::numbers::sqrt2));
    EXPECT_NEAR(level_change_db, 0.0, 0.1);
}

TEST_P(ResamplingQualityTest, SuppressesAToneAboveTheNewNyquistFrequency)
{
    // 10,000 Hz lies above the output's limit of 8,000 Hz; unfiltered, it would fold back to 6,000
    // Hz at full level.
    auto output = convert_tone(GetParam().input_rate, 10000.0, 0.5, 2.0);
    ASSERT_GT(output.size(), std::size_t(1.25 * output_rate));
    std::span<const float> settled(output.data() + std::size_t(0.2 * output_rate), std::size_t(output_rate));
    double suppression_db = 20 * std::log10(rms(settled) / (0.5 / std::numbers::sqrt2));
    // -60 dB is a thousandth of the input tone's amplitude.
    EXPECT_LT(suppression_db, -60.0);
}

// 48000 to 16000 is a whole ratio of 3, while 44100 gives 2.75625, so both kinds of ratio are
// covered.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplingQualityTest,
                         ::testing::Values(ToneCase {"from_48000", 48000}, ToneCase {"from_44100", 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoxrConverter, RefusesARateOfZeroAndChunksOfTheWrongSize)
{
    auto zero_rate = SoxrConverter::create({0, 16000, chunk_frames, 1});
    ASSERT_FALSE(zero_rate.ok());
    EXPECT_FALSE(zero_rate.error().empty());

    auto converter = SoxrConverter::create({48000, 16000, chunk_frames, 1});
    ASSERT_TRUE(converter.ok());
    std::vector<float> short_chunk(1000, 0.0f);
    std::vector<float> output;
    EXPECT_FALSE((*converter)->process_chunk(short_chunk, output).ok());
    EXPECT_TRUE(output.empty());
}

} // namespace
} // namespace tide::audio
