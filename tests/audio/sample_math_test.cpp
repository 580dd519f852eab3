/*
 * Checks three pieces of sample arithmetic, each through a table of named cases run by one
 * parameterised test: folding interleaved channels to mono, turning a buffer into a level in
 * decibels, and converting floats to 16-bit PCM. A row holds an input with its expected result,
 * and its name becomes the suffix of the test. A last plain test covers the Base64 text built from
 * the PCM bytes.
 */
#include "audio/sample_math.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <vector>

namespace tide::audio {
namespace {

struct DownmixCase {
    const char* name;
    std::vector<float> samples;
    unsigned channels;
    std::vector<float> expected;

    // GoogleTest finds this by argument-dependent lookup; without it a failing case would be
    // printed as raw bytes.
    friend void PrintTo(const DownmixCase& c, std::ostream* os) { *os << c.name; }
};

class DownmixTest : public ::testing::TestWithParam<DownmixCase> { };

TEST_P(DownmixTest, FoldsEachGroupToItsMeanOverTheFullChannelCount)
{
    const auto& c = GetParam();
    auto mono = downmix_to_mono(c.samples, c.channels);
    // Stops on a size mismatch, because the loop indexes both vectors with one counter.
    ASSERT_EQ(mono.size(), c.expected.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << "sample " << i;
        // 0.0f and -0.0f compare equal above, so the sign needs its own check.
        EXPECT_EQ(std::signbit(mono[i]), std::signbit(c.expected[i])) << "sign of sample " << i;
    }
}

// The divisor is the channel count even for a short last group: five stereo samples give 0.6/2,
// -0.4/2 and then 0.8/2 = 0.4, and three ones left over from four channels give 3/4 = 0.75.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownmixTest,
    ::testing::Values(
        DownmixCase {"stereo_five_samples", {0.2f, 0.4f, -0.6f, 0.2f, 0.8f}, 2, {0.3f, -0.2f, 0.4f}},
        DownmixCase {"three_channels_last_group_of_one", {0.3f, 0.3f, 0.3f, 0.9f}, 3, {0.3f, 0.3f}},
        DownmixCase {"four_channels_last_group_of_three", {1, 1, 1, 1, 1, 1, 1}, 4, {1.0f, 0.75f}},
        DownmixCase {"mono_is_a_copy", {0.1f, -0.5f, 1.5f}, 1, {0.1f, -0.5f, 1.5f}},
        DownmixCase {"no_channels_is_a_copy", {0.25f, -0.25f}, 0, {0.25f, -0.25f}},
        // The sum starts from -0.0, so a group of negative zeros stays negative zero.
        DownmixCase {"negative_zeros_keep_their_sign", {-0.0f, -0.0f}, 2, {-0.0f}},
        DownmixCase {"empty", {}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LevelCase {
    const char* name;
    std::vector<float> mono;
    float expected_db;

    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class LevelTest : public ::testing::TestWithParam<LevelCase> { };

TEST_P(LevelTest, IsTwentyTimesTheFlooredLogarithmOfTheRms)
{
    EXPECT_NEAR(level_db(GetParam().mono), GetParam().expected_db, 1e-3);
}

// An RMS of 0.1 gives 20 * -1 = -20. The -1200 of silence is 20 * -60, so the floor holds the
// logarithm, and NaN ends there too.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTest,
    ::testing::Values(LevelCase {"silence_reads_minus_1200", std::vector<float>(480, 0.0f), -1200.0f},
                      LevelCase {"empty_buffer_reads_minus_1200", {}, -1200.0f},
                      LevelCase {"nan_falls_to_the_floor", {0.5f, std::numeric_limits<float>::quiet_NaN()}, -1200.0f},
                      LevelCase {"full_scale_square_wave", {1.0f, -1.0f, 1.0f, -1.0f}, 0.0f},
                      LevelCase {"one_tenth", {0.1f, -0.1f}, -20.0f},
                      // Below the -60 dB a floor on the level itself would impose.
                      LevelCase {"quiet_sound_keeps_its_true_level", {1e-4f, -1e-4f}, -80.0f}),
    [](const auto& info) { return std::string(info.param.name); });

struct PcmCase {
    const char* name;
    float sample;
    std::int16_t value;
    std::uint8_t low_byte;
    std::uint8_t high_byte;

    friend void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }
};

class PcmTest : public ::testing::TestWithParam<PcmCase> { };

TEST_P(PcmTest, ClampsScalesTruncatesAndWritesLowByteFirst)
{
    const auto& c = GetParam();
    EXPECT_EQ(f32_to_pcm16(c.sample), c.value);
    EXPECT_EQ(pcm16_le(std::vector<float> {c.sample}), (std::vector<std::uint8_t> {c.low_byte, c.high_byte}));
}

// The scale is 32767 on both sides, so -1.0 gives -32767 (0x8001, bytes 1 and 128). -0.5 scales to
// -16383.5 and truncates to -16383 (0xC001, bytes 1 and 192).
INSTANTIATE_TEST_SUITE_P(
    Cases, PcmTest,
    ::testing::Values(PcmCase {"full_scale", 1.0f, 32767, 255, 127},
                      PcmCase {"negative_full_scale_is_not_minus_32768", -1.0f, -32767, 1, 128},
                      PcmCase {"clamped_above", 1.5f, 32767, 255, 127},
                      PcmCase {"clamped_below", -7.0f, -32767, 1, 128},
                      PcmCase {"half_truncates_down", 0.5f, 16383, 255, 63},
                      PcmCase {"negative_half_truncates_toward_zero", -0.5f, -16383, 1, 192},
                      PcmCase {"nan_is_zero", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
                      PcmCase {"largest_sixteen_bit_input", 32767.0f / 32768.0f, 32766, 254, 127}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcmPayload, IsTheBytesInSampleOrderAsBase64Text)
{
    // Three samples make six bytes, two full Base64 groups, with the middle sample split between
    // them.
    std::vector<float> samples {1.0f, -1.0f, 0.5f};
    EXPECT_EQ(pcm16_le(samples), (std::vector<std::uint8_t> {255, 127, 1, 128, 255, 63}));
    // ff 7f 01 | 80 ff 3f
    EXPECT_EQ(pcm16_le_payload(samples), hostra::Json("/38BgP8/"));
    // Lengths that are not a multiple of three are padded.
    EXPECT_EQ(pcm16_le_payload(std::vector<float> {1.0f}), hostra::Json("/38="));
    // No samples still yield a JSON string, not null.
    EXPECT_EQ(pcm16_le_payload({}), hostra::Json(""));
}

} // namespace
} // namespace tide::audio
