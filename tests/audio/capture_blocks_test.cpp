#include "audio/capture_blocks.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tide::audio {
namespace {

struct StreamSizesCase {
    std::uint32_t sample_rate;
    unsigned channels;
    std::size_t min_short_frames;
    std::size_t short_block;
    std::size_t block;
};

TEST(CaptureBlocks, BlocksHoldTwentyThenAHundredMillisecondsOfWholeFrames)
{
    const StreamSizesCase cases[] = {
        {16000, 1, 0, 320, 1600},
        {44100, 1, 0, 882, 4410},
        {44100, 6, 0, 5292, 26460},
        // A stream that reports no channels is folded as one.
        {48000, 0, 0, 960, 4800},
        // A first block that must fill a converter's chunk of 1,024 frames.
        {48000, 2, 1024, 2048, 9600},
        {96000, 1, 1024, 1920, 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample_rate << " Hz, " << c.channels << " channels, short blocks at least "
                                        << c.min_short_frames << " frames");
        auto blocks = CaptureBlocks::for_stream(c.sample_rate, c.channels, c.min_short_frames);
        std::vector<std::size_t> sizes;
        std::vector<float> samples(c.short_block + 2 * c.block, 0.0f);
        blocks.add(samples, [&](std::span<const float> block) {
            sizes.push_back(block.size());
            return true;
        });
        EXPECT_EQ(sizes, (std::vector<std::size_t> {c.short_block, c.block, c.block}));
    }
}

// Until a block sends audio (a converter's filter is still filling) blocks stay short, so
// the first audio leaves as soon as there is some; but never longer than a whole block's
// length, so a stream that sends nothing still runs at the pace of whole blocks.
TEST(CaptureBlocks, BlocksStayShortUntilOneSendsAudioOrABlocksLengthHasGoneBy)
{
    struct Case {
        const char* name;
        std::size_t sending_from; // the first block that sends audio
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"the first sends", 0, {20, 100, 100}},
        {"the fourth sends", 3, {20, 20, 20, 20, 100, 100}},
        {"none sends", 99, {20, 20, 20, 20, 20, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureBlocks blocks(20, 100);
        std::vector<std::size_t> sizes;
        std::vector<float> samples(300, 0.0f);
        for (std::size_t at = 0; at < samples.size() + c.sizes.size() * 100; at += 7) {
            blocks.add(std::span<const float>(samples).first(7), [&](std::span<const float> block) {
                sizes.push_back(block.size());
                return sizes.size() > c.sending_from;
            });
            if (sizes.size() >= c.sizes.size())
                break;
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

// However the sound server cuts the stream, the blocks are the same, in order, and nothing
// is lost or doubled: the rest short of a block comes out when it is asked for.
TEST(CaptureBlocks, AnyCuttingOfTheStreamGivesTheSameBlocks)
{
    constexpr std::size_t first = 30, block = 100, total = 1234;
    std::vector<float> stream(total);
    std::iota(stream.begin(), stream.end(), 0.0f);

    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(29), std::size_t(30), std::size_t(99),
                              std::size_t(100), std::size_t(250), total}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece);
        CaptureBlocks blocks(first, block);
        std::vector<std::vector<float>> handed;
        auto collect = [&](std::span<const float> b) {
            handed.emplace_back(b.begin(), b.end());
            return true;
        };
        for (std::size_t at = 0; at < total; at += piece)
            blocks.add(std::span<const float>(stream).subspan(at, std::min(piece, total - at)), collect);

        ASSERT_EQ(handed.size(), 13u);
        std::vector<float> joined;
        for (std::size_t i = 0; i < handed.size(); ++i) {
            EXPECT_EQ(handed[i].size(), i == 0 ? first : block) << "block " << i;
            joined.insert(joined.end(), handed[i].begin(), handed[i].end());
        }
        blocks.take_rest(collect);
        ASSERT_EQ(handed.size(), 14u);
        EXPECT_EQ(handed.back().size(), total - first - 12 * block);
        joined.insert(joined.end(), handed.back().begin(), handed.back().end());
        EXPECT_EQ(joined, stream);

        // Taken once: nothing waits any more.
        blocks.take_rest(collect);
        EXPECT_EQ(handed.size(), 14u);
    }
}

} // namespace
} // namespace tide::audio
