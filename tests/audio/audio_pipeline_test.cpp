/*
 * Feeds made-up sample buffers through the audio pipeline and checks the events, log lines and PCM
 * bytes that come out. Tests enter at three depths: watch_silence takes bare levels,
 * process_audio_chunk takes one block with its counters, emitter and sender, and on_f32_samples
 * takes stream pieces through a CallbackContext that cuts them into blocks. The counters carry the
 * measuring rhythm and the silence state from one call to the next, so the results depend on how
 * many calls came before. Signals built with ramp make a lost, repeated or reordered sample show
 * up in the data.
 */
#include "audio/audio_pipeline.h"

#include "audio/fake_converters.h"
#include "audio/pcm_payload.h"
#include "audio/sample_math.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

namespace tide::audio {
namespace {

using tide::testing::CapturedLog;
using tide::testing::EmittedEvent;
using tide::testing::RecordingEmitter;

// Compared whole with the captured log, the leading stream mark included, so a change to the
// pipeline's wording must be made here too.
constexpr const char* silence_warning_line =
    "out: [Audio] Warning: Microphone appears to be silent. Check if mic is muted or wrong device selected.";
constexpr const char* detected_line = "out: [Audio] Audio detected, clearing silence warning";

// Drops the payloads and keeps the order of sending, which the tests need to check what came
// before what.
std::vector<std::string> names_of(const std::vector<EmittedEvent>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events)
        names.push_back(event.name);
    return names;
}

std::vector<EmittedEvent> events_named(const std::vector<EmittedEvent>& events, const std::string& name)
{
    std::vector<EmittedEvent> found;
    for (const auto& event : events) {
        if (event.name == name)
            found.push_back(event);
    }
    return found;
}

// Mono sample i of the test signals: exact in float, distinct, below full scale.
float ramp(std::size_t i) { return float(i % 4096) / 4096.0f; }

// GoogleTest builds a new fixture for each test, so the counters start from zero and the first
// block of a test is a measured one.
class AudioPipelineTest : public ::testing::Test {
protected:
    // With no resampler the mono samples go out at the rate they came in. The counters and the
    // sender are the fixture's, so calls in one test continue the same stream.
    void process(std::span<const float> samples, unsigned channels, ResamplerState* resampler = nullptr)
    {
        process_audio_chunk(samples, channels, resampler, counters, events, sender);
    }

    CapturedLog log;
    CaptureCounters counters;
    RecordingEmitter events;
    // Built without an on-screen flag, the sender passes on each block at once instead of
    // batching, which is why tests here can expect one packet per callback.
    AudioDataSender sender {nullptr};
};

TEST_F(AudioPipelineTest, MeasuresOnTheFirstBlockAfterAStopAndOnEveryFourth)
{
    std::vector<float> silence(320, 0.0f);
    std::vector<int> measured_callbacks;
    for (int callback = 1; callback <= 9; ++callback) {
        // Cleared before each call, so a level event found afterwards belongs to this callback
        // alone.
        events.clear();
        process(silence, 2);
        if (!events_named(events.events(), "audio-level").empty())
            measured_callbacks.push_back(callback);
    }
    EXPECT_EQ(measured_callbacks, (std::vector<int> {1, 5, 9}));

    // Callback 9 was measured, so without the reset the next measurement would be callback 13. The
    // level expected from the very next block shows that the rhythm starts anew, and the block
    // after it shows that it is not stuck on measuring.
    counters.reset(); // what stopping a capture does
    events.clear();
    process(silence, 2);
    EXPECT_EQ(events_named(events.events(), "audio-level"), (std::vector<EmittedEvent> {{"audio-level", -1200.0}}));
    events.clear();
    process(silence, 2);
    EXPECT_TRUE(events_named(events.events(), "audio-level").empty());
}

TEST_F(AudioPipelineTest, WarnsRightAfterTheFifteenthQuietMeasurement)
{
    // Measurements fall on callbacks 1, 5, 9 and so on, so the fifteenth is callback 1 + 14 * 4 =
    // 57, the last one of this loop.
    std::vector<float> silence(160, 0.0f);
    for (int callback = 1; callback <= 57; ++callback)
        process(silence, 1);

    auto sent = names_of(events.events());
    auto warning = std::find(sent.begin(), sent.end(), "audio-silence-warning");
    ASSERT_NE(warning, sent.end());
    // Counting only up to the warning also fixes the order within callback 57: its level event is
    // sent before the warning.
    EXPECT_EQ(std::count(sent.begin(), warning, "audio-level"), 15);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio-silence-warning"), 1);
    EXPECT_TRUE(counters.silence_warned.load());
}

// One run of measured levels, with the events and log lines it must produce, both compared in full
// and in order.
struct SilenceCase {
    const char* name;
    std::vector<float> levels;
    std::vector<std::string> expected_events;
    std::vector<std::string> expected_lines;

    // GoogleTest finds this by argument lookup and prints the case's name in a failure instead of
    // the raw bytes of the struct.
    friend void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }
};

// Parentheses are needed to get the constructor taking a count and a value; braces would ask for a
// list of two elements.
std::vector<float> repeated(float level, int times) { return std::vector<float>(std::size_t(times), level); }

// A braced part such as {loud} becomes a vector holding that one level, so single levels and
// repeated runs can be mixed.
std::vector<float> joined(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The level the pipeline reports for all-zero samples; the limit between quiet and loud is -50,
// with -50 itself counting as loud.
constexpr float quiet = -1200.0f;
constexpr float loud = -20.0f;

class SilenceWatchTest : public ::testing::TestWithParam<SilenceCase> { };

TEST_P(SilenceWatchTest, RaisesOneWarningPerQuietRunAndClearsItOnSound)
{
    CapturedLog log;
    CaptureCounters counters;
    RecordingEmitter events;
    // Calls the watch directly, so each level is one measurement and the one-in-four rhythm plays
    // no part.
    for (float level : GetParam().levels)
        watch_silence(level, counters, events);
    EXPECT_EQ(names_of(events.events()), GetParam().expected_events);
    EXPECT_EQ(log.lines(), GetParam().expected_lines);
    for (const auto& event : events.events())
        EXPECT_TRUE(event.payload.is_null()) << event.name;
}

// The cases lie on both sides of each limit: 14 and 15 quiet levels, -50 and -50.001. Forty quiet
// levels would hold two full runs of 15, so a single warning shows that it is not repeated. The
// closing lambda makes the names part of the test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilenceWatchTest,
    ::testing::Values(
        SilenceCase {"fifteen_quiet", repeated(quiet, 15), {"audio-silence-warning"}, {silence_warning_line}},
        SilenceCase {"fourteen_quiet", repeated(quiet, 14), {}, {}},
        SilenceCase {"sixteenth_quiet_sends_nothing_more", repeated(quiet, 40), {"audio-silence-warning"},
                     {silence_warning_line}},
        SilenceCase {"loud_after_the_warning",
                     joined({repeated(quiet, 15), {loud, loud}}),
                     {"audio-silence-warning", "audio-detected"},
                     {silence_warning_line, detected_line}},
        SilenceCase {"fourteen_quiet_then_loud", joined({repeated(quiet, 14), {loud}}), {}, {}},
        SilenceCase {"loud_restarts_the_count", joined({repeated(quiet, 14), {loud}, repeated(quiet, 14)}), {}, {}},
        SilenceCase {"minus_fifty_counts_as_loud",
                     joined({repeated(quiet, 15), {-50.0f}}),
                     {"audio-silence-warning", "audio-detected"},
                     {silence_warning_line, detected_line}},
        SilenceCase {"just_below_minus_fifty_is_quiet", repeated(-50.001f, 15), {"audio-silence-warning"},
                     {silence_warning_line}},
        SilenceCase {"a_second_quiet_run_warns_again",
                     joined({repeated(quiet, 15), {loud}, repeated(quiet, 15)}),
                     {"audio-silence-warning", "audio-detected", "audio-silence-warning"},
                     {silence_warning_line, detected_line, silence_warning_line}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioPipelineTest, WithoutResamplerEachCallbackSendsItsMonoFrames)
{
    // 160 frames at 16,000 Hz: 10 ms per buffer.
    std::vector<float> buffer(160);
    // Starts at ramp(1) because ramp(0) is zero, which would make the first bytes say nothing
    // about scaling or byte order.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = ramp(i + 1);
    for (int callback = 0; callback < 3; ++callback)
        process(buffer, 1);

    auto packets = events_named(events.events(), "audio-data");
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& packet : packets)
        EXPECT_EQ(testing::payload_bytes(packet.payload).size(), 320u);
    // Sample 1 is 1/4096 of full scale: 32767/4096 = 7.99..., truncated to 7.
    auto first = testing::payload_bytes(packets[0].payload);
    // The low byte comes first, so 7 is followed by 0.
    EXPECT_EQ(first[0], 7);
    EXPECT_EQ(first[1], 0);
}

// The events a stream sends, and when the silence warning comes, follow the audio's length
// alone: the sound server may hand over one frame at a time or whole seconds.
TEST(AudioPipelinePace, EventsAndTheSilenceWarningFollowTheAudioNotItsCutting)
{
    constexpr std::size_t rate = 48000, seconds = 10;
    // The 15th measurement closes the 57th block: 1,024 frames (a converter's chunk), then
    // 56 blocks of 100 ms.
    constexpr std::size_t warning_frame = 1024 + 56 * 4800;

    // Covers pieces far smaller than a block, sizes that do not divide one, exactly one 100 ms
    // block, and a second holding several blocks.
    for (std::size_t frames_per_piece : {std::size_t(1), std::size_t(47), std::size_t(478), std::size_t(2048),
                                         std::size_t(4800), std::size_t(48000)}) {
        SCOPED_TRACE(::testing::Message() << frames_per_piece << " frames a piece");
        CapturedLog log;
        tide::testing::FakeApp app;
        CaptureCounters counters;
        auto resampler = std::make_shared<ResamplerState>(
            std::make_unique<testing::RecordingConverter>(std::make_shared<testing::RecordingConverter::Record>()));
        // The app and the counters are passed as plain pointers, so both are declared before the
        // context and outlive it.
        CallbackContext context {.app = &app,
                                 .channels = 2,
                                 .resampler = resampler,
                                 .counters = &counters,
                                 .blocks = std::make_shared<CaptureBlocks>(
                                     CaptureBlocks::for_stream(rate, 2, ResamplerState::chunk_size)),
                                 .sender = std::make_shared<AudioDataSender>(nullptr)};

        // Interleaved stereo: two values per frame, hence the factor of 2 here and in the span
        // below.
        std::vector<float> piece(2 * frames_per_piece, 0.0f);
        std::size_t fed = 0;
        std::optional<std::size_t> warned_after;
        while (fed < rate * seconds) {
            // Cuts the last piece so the total is exactly 480,000 frames: with 47 a piece, 36
            // frames remain at the end.
            std::size_t frames = std::min(frames_per_piece, rate * seconds - fed);
            on_f32_samples(context, std::span<const float>(piece).first(2 * frames));
            fed += frames;
            if (!warned_after && counters.silence_warned.load())
                warned_after = fed;
        }

        // The hundredth block ends at 1,024 + 99 * 4,800 = 476,224 frames. The 3,776 frames after
        // it stay unsent, as nothing here ends the stream.
        auto sent = names_of(app.emitter.events());
        // 100 blocks in 10 s, each sending PCM, and every fourth measured.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio-data"), 100);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio-level"), 25);
        ASSERT_TRUE(warned_after.has_value());
        EXPECT_GE(*warned_after, warning_frame);
        // The warning must come from the very piece that completes the block. With 48,000 frames a
        // piece it is seen after 288,000, and 240,000 had been fed before, which is below the
        // 269,824 of warning_frame.
        EXPECT_LT(*warned_after - frames_per_piece, warning_frame);
    }
}

// While the overlay is off screen nobody reads the live transcript: the PCM goes in batches
// of a second and the level not at all, and every sample still reaches the page, in order.
TEST(AudioPipelineOverlay, OffScreenAudioGoesInBatchesOfASecondAndNothingIsLost)
{
    CapturedLog log;
    tide::testing::FakeApp app;
    CaptureCounters counters;
    // No resampler is set, so the 16,000 Hz samples go out unchanged and can be compared with the
    // input byte for byte.
    CallbackContext context {.app = &app,
                             .channels = 1,
                             .counters = &counters,
                             .blocks = std::make_shared<CaptureBlocks>(CaptureBlocks::for_stream(16000, 1, 0)),
                             .sender = std::make_shared<AudioDataSender>(app.main_window->on_screen())};

    struct Phase {
        bool on_screen;
        std::size_t samples;
        std::size_t levels;
    };
    // 20 ms pieces, as a sound server hands them. A dictation's capture starts before its
    // overlay shows; the last phase is cut short by the stop.
    const Phase phases[] = {{false, 960, 0}, {true, 8000, 1}, {false, 37760, 0}, {true, 12800, 2}, {false, 7040, 0}};
    std::vector<float> fed;
    std::vector<std::size_t> levels;
    for (const auto& phase : phases) {
        // The sender was built from this window's flag, so the store changes how it sends in
        // mid-stream.
        app.main_window->shown_on_screen->store(phase.on_screen);
        std::size_t levels_before = events_named(app.emitter.events(), "audio-level").size();
        // Each phase is a multiple of 320 samples; another length would be rounded up to a whole
        // piece and shift the expected sizes.
        for (std::size_t done = 0; done < phase.samples; done += 320) {
            std::vector<float> piece;
            // The index runs on across pieces and phases, so a piece lost or sent twice changes
            // the bytes compared at the end.
            for (std::size_t i = 0; i < 320; ++i)
                piece.push_back(ramp(fed.size() + i));
            fed.insert(fed.end(), piece.begin(), piece.end());
            on_f32_samples(context, piece);
        }
        levels.push_back(events_named(app.emitter.events(), "audio-level").size() - levels_before);
    }
    // Without this the last 7,680 samples, held while off screen, would never be sent.
    send_rest_of_stream(context);

    // The first packet is 960 held samples plus a piece of 320. The 8,000 after the two full
    // batches is four held blocks, 6,400, plus the block that completes once the overlay is back.
    // The final 7,680 is 640 left from the on-screen phase plus the 7,040 of the last one.
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> bytes;
    for (const auto& packet : events_named(app.emitter.events(), "audio-data")) {
        auto payload = testing::payload_bytes(packet.payload);
        sizes.push_back(payload.size() / 2);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    // Short first blocks until one is sent: the first goes with what was held as soon as the
    // overlay shows. Then blocks of 100 ms on screen, a second at a time off screen; back on
    // screen, what was held goes with the first block; at the stop, the rest.
    EXPECT_EQ(sizes, (std::vector<std::size_t> {1280, 1600, 1600, 1600, 1600, 16000, 16000, 8000, 1600, 1600, 1600,
                                                1600, 1600, 1600, 1600, 7680}));
    EXPECT_EQ(levels, (std::vector<std::size_t> {0, 1, 0, 2, 0}));
    // Converting the whole input in one go must give the same bytes as joining the packets, which
    // proves both completeness and order.
    EXPECT_EQ(bytes, testing::payload_bytes(pcm16_le_payload(fed)));
    EXPECT_TRUE(log.lines().empty());
}

// The microphone's silence is watched whether or not anyone sees the overlay.
TEST(AudioPipelineOverlay, ASilentMicrophoneIsReportedWhileTheOverlayIsOffScreen)
{
    CapturedLog log;
    tide::testing::FakeApp app;
    app.main_window->shown_on_screen->store(false);
    CaptureCounters counters;
    AudioDataSender sender(app.main_window->on_screen());
    std::vector<float> silence(1600, 0.0f);
    // Sixty blocks of 1,600 samples reach past the 57th, where the fifteenth measurement raises
    // the warning. They also make six full batches of 16,000, so no held audio is left to account
    // for.
    for (int block = 0; block < 60; ++block)
        process_audio_chunk(silence, 1, nullptr, counters, app.emitter, sender);

    auto sent = names_of(app.emitter.events());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio-silence-warning"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio-level"), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "audio-data"), 6);
}

TEST_F(AudioPipelineTest, ResamplerGetsWholeChunksAndKeepsTheRestForLater)
{
    // The converter moves into the resampler, so the shared record is the test's way to see which
    // chunks it was given.
    auto record = std::make_shared<testing::RecordingConverter::Record>();
    ResamplerState resampler(std::make_unique<testing::RecordingConverter>(record));

    // 480 stereo frames per buffer, as a 48,000 Hz device delivers every 10 ms.
    std::size_t next_frame = 0;
    // The frame index lives outside the lambda, so the ramp goes on from buffer to buffer. Both
    // channels carry the same value, which leaves the mono mix equal to the ramp.
    auto next_buffer = [&] {
        std::vector<float> stereo;
        for (int frame = 0; frame < 480; ++frame, ++next_frame) {
            stereo.push_back(ramp(next_frame));
            stereo.push_back(ramp(next_frame));
        }
        return stereo;
    };

    std::vector<std::size_t> data_sizes;
    for (int callback = 1; callback <= 5; ++callback) {
        events.clear();
        process(next_buffer(), 2, &resampler);
        auto packets = events_named(events.events(), "audio-data");
        // Zero stands for a callback that sent nothing, which keeps one entry per callback in the
        // list.
        data_sizes.push_back(packets.empty() ? 0 : testing::payload_bytes(packets[0].payload).size());
        EXPECT_LE(packets.size(), 1u);
    }

    // Nothing until the third buffer completes the first chunk; the 416 frames left over
    // start the second chunk, which the fifth buffer completes.
    EXPECT_EQ(data_sizes, (std::vector<std::size_t> {0, 0, 2 * 342, 0, 2 * 342}));
    ASSERT_EQ(record->chunks.size(), 2u);
    // The two chunks together cover samples 0 to 2,047 without gap or overlap; the 352 frames left
    // after the fifth buffer never reach the converter.
    for (std::size_t chunk = 0; chunk < 2; ++chunk) {
        ASSERT_EQ(record->chunks[chunk].size(), 1024u);
        for (std::size_t i = 0; i < 1024; ++i)
            ASSERT_EQ(record->chunks[chunk][i], ramp(chunk * 1024 + i)) << "chunk " << chunk << " sample " << i;
    }
}

// The two index lists choose which chunks the converter refuses outright and which it fails after
// giving part of its output. The first bytes tell which chunk the packet begins with.
struct FailedChunkCase {
    const char* name;
    std::vector<std::size_t> rejected;
    std::vector<std::size_t> failing_halfway;
    const char* error_line;
    std::size_t samples_sent;
    std::array<int, 2> first_bytes;
};

// A failed chunk loses only what the converter did not give: what it gave before failing
// is good audio, and the chunks after it go on.
TEST_F(AudioPipelineTest, AFailedChunkLosesOnlyWhatTheConverterDidNotGive)
{
    // The converter gives every third sample, so a whole chunk of 1,024 yields 342 and half of one
    // yields 171. For the refused chunk, 0.25 * 32767 truncates to 8191, which is bytes 255 and
    // 31.
    const FailedChunkCase cases[] = {
        // The packet starts with the second chunk's first sample, 1024/4096 = 0.25.
        {"rejected whole", {0}, {}, "err: [Audio] Resampling error: chunk 0 rejected", 342, {255, 31}},
        // Every third sample of the first chunk's first half (171), then the second chunk.
        {"failed halfway", {}, {0}, "err: [Audio] Resampling error: chunk 0 failed halfway", 171 + 342, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<testing::RecordingConverter::Record>();
        record->failing_chunks = c.rejected;
        record->failing_halfway = c.failing_halfway;
        ResamplerState resampler(std::make_unique<testing::RecordingConverter>(record));
        RecordingEmitter recorded;
        // A capture for each case, so the second comparison does not see the first case's error
        // line.
        CapturedLog captured;

        // Exactly two chunks in one call: the first fails, the second must still be converted, and
        // both results share one packet.
        std::vector<float> mono(2048);
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] = ramp(i);
        process_audio_chunk(mono, 1, &resampler, counters, recorded, sender);

        EXPECT_EQ(captured.lines(), (std::vector<std::string> {c.error_line}));
        auto packets = events_named(recorded.events(), "audio-data");
        ASSERT_EQ(packets.size(), 1u);
        auto bytes = testing::payload_bytes(packets[0].payload);
        // Stops the test on a wrong size, since the two lines after it index into the bytes.
        ASSERT_EQ(bytes.size(), 2u * c.samples_sent);
        EXPECT_EQ(bytes[0], c.first_bytes[0]);
        EXPECT_EQ(bytes[1], c.first_bytes[1]);
    }
}

// As the first callback it is also measured, and having no samples gives the same level as
// silence. The counter still moves, so empty buffers take part in the measuring rhythm.
TEST_F(AudioPipelineTest, EmptyBufferSendsNoDataButCounts)
{
    process({}, 2);
    EXPECT_EQ(events.events(), (std::vector<EmittedEvent> {{"audio-level", -1200.0}}));
    EXPECT_EQ(counters.callback_count.load(), 1u);
}

// An emitter whose every send fails.
class FailingEmitter final : public hostra::EventEmitter {
public:
    // The exception's text must turn up in the log line that the test below counts.
    void emit(const std::string&, hostra::Json) override { throw std::runtime_error("page gone"); }
};

TEST_F(AudioPipelineTest, FailedSendsAreLoggedForDataOnlyAndTheWatchMovesOn)
{
    FailingEmitter failing;
    std::vector<float> silence(160, 0.0f);
    // 141 callbacks give 36 measurements, 21 of them after the one that warns. The warning's own
    // event fails to send as well, so a watch that recorded the warning only after a successful
    // send would log the line again.
    for (int callback = 1; callback <= 141; ++callback)
        process_audio_chunk(silence, 1, nullptr, counters, failing, sender);

    auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "err: [Audio] Failed to emit audio data: page gone"), 141);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(silence_warning_line)), 1);
    EXPECT_TRUE(counters.silence_warned.load());
}

} // namespace
} // namespace tide::audio
