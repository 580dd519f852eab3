#include "audio/audio_capture_commands.h"

#include "audio/audio_state.h"
#include "audio/fake_audio_host.h"
#include "audio/fake_converters.h"
#include "audio/pcm_payload.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <vector>

namespace tide::audio {
namespace {

using testing::FakeAudioHost;
using testing::FakeDeviceSpec;
using tide::testing::CapturedLog;
using tide::testing::EmittedEvent;

const InputFormat stereo_48k_float {48000, 2, SampleFormat::F32};
const InputFormat mono_16k_i16 {16000, 1, SampleFormat::I16};

class AudioCommandsTest : public ::testing::Test {
protected:
    AudioCommandsTest()
        : log()
        , commands(
            host,
            [this](const ConverterSpec& spec) -> hostra::Result<std::unique_ptr<ChunkConverter>> {
                converter_specs.push_back(spec);
                if (converter_error)
                    return hostra::make_error(*converter_error);
                return std::unique_ptr<ChunkConverter>(std::make_unique<testing::RecordingConverter>(chunks));
            },
            selected, counters)
    {
    }

    // The log capture is one for the whole process, so a test that looks at the lines of
    // one step takes those logged after a mark.
    std::size_t mark() const { return log.lines().size(); }
    std::vector<std::string> lines_since(std::size_t mark) const
    {
        auto lines = log.lines();
        return std::vector<std::string>(lines.begin() + std::ptrdiff_t(mark), lines.end());
    }

    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (const auto& event : app.emitter.events())
            names.push_back(event.name);
        return names;
    }

    // First, so that it still collects what the streams log when the state releases them.
    CapturedLog log;
    FakeAudioHost host;
    std::vector<ConverterSpec> converter_specs;
    std::optional<std::string> converter_error;
    std::shared_ptr<testing::RecordingConverter::Record> chunks = std::make_shared<testing::RecordingConverter::Record>();
    SelectedDevice selected;
    CaptureCounters counters;
    AudioCaptureCommands commands;
    tide::testing::FakeApp app;
    AudioState state;
};

TEST_F(AudioCommandsTest, StartsOnTheDefaultStereoFloatDeviceWithAResampler)
{
    host.devices = {{.name = "Headset", .format = mono_16k_i16}, {.name = "Built-in Microphone", .format = stereo_48k_float}};
    host.default_index = 1;

    auto started = commands.start_audio_capture(app, state);

    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "Built-in Microphone");
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "out: [Audio] Using device: Built-in Microphone",
                               "out: [Audio] Device sample rate: 48000Hz, channels: 2",
                               "out: [Audio] Target sample rate: 16000Hz (mono)",
                               "out: [Audio] Resampler created: 48000Hz -> 16000Hz",
                               "out: [FakeAudio] stream 1 built on Built-in Microphone",
                               "out: [FakeAudio] stream 1 started",
                               "out: [Audio] Stream started",
                           }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"audio-device-info", "Built-in Microphone"}}));

    ASSERT_EQ(converter_specs.size(), 1u);
    EXPECT_EQ(converter_specs[0].input_rate, 48000u);
    EXPECT_EQ(converter_specs[0].output_rate, 16000u);
    EXPECT_EQ(converter_specs[0].chunk_frames, 1024u);
    EXPECT_EQ(converter_specs[0].channels, 1u);

    ASSERT_EQ(host.streams.size(), 1u);
    auto& stream = *host.streams[0];
    EXPECT_EQ(stream.config.channels, 2);
    EXPECT_EQ(stream.config.sample_rate, 48000u);
    ASSERT_TRUE(stream.delivers_f32());
    EXPECT_NE(state.stream, nullptr);
    EXPECT_NE(state.resampler, nullptr);

    // The stream's buffers go in blocks through the downmix and the shared resampler: the
    // first block is the first chunk.
    std::vector<float> stereo(2 * 1024, 0.25f);
    stream.deliver(std::span<const float>(stereo));
    ASSERT_EQ(chunks->chunks.size(), 1u);
    EXPECT_EQ(chunks->chunks[0], std::vector<float>(1024, 0.25f));
    EXPECT_EQ(event_names(), (std::vector<std::string> {"audio-device-info", "audio-level", "audio-data"}));

    // A stream error is reported and changes nothing.
    stream.on_error("device busy");
    EXPECT_EQ(log.lines().back(), "err: [Audio] Stream error: device busy");
    EXPECT_FALSE(stream.released);
}

TEST_F(AudioCommandsTest, SixteenKilohertzDeviceNeedsNoResampler)
{
    host.devices = {{.name = "USB Headset", .format = mono_16k_i16}};
    host.default_index = 0;

    auto started = commands.start_audio_capture(app, state);

    ASSERT_TRUE(started.ok()) << started.error();
    auto lines = log.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
              (std::vector<std::string> {"out: [Audio] Device sample rate: 16000Hz, channels: 1",
                                         "out: [Audio] Target sample rate: 16000Hz (mono)",
                                         "out: [Audio] No resampling needed"}));
    EXPECT_TRUE(converter_specs.empty());
    EXPECT_EQ(state.resampler, nullptr);

    ASSERT_EQ(host.streams.size(), 1u);
    ASSERT_FALSE(host.streams[0]->delivers_f32());
    // The first block, 20 ms, goes out as it is.
    std::vector<std::int16_t> buffer(320, 1000);
    host.streams[0]->deliver(std::span<const std::int16_t>(buffer));
    auto events = app.emitter.events();
    ASSERT_EQ(events.back().name, "audio-data");
    EXPECT_EQ(testing::payload_bytes(events.back().payload).size(), 640u);
}

// What was captured short of a block when the capture stops or a new one replaces it is
// sent before the command returns: the user's last words are in it.
TEST_F(AudioCommandsTest, AudioShortOfABlockIsSentWhenItsStreamEnds)
{
    enum class Ending { Stop, Restart };
    for (auto ending : {Ending::Stop, Ending::Restart}) {
        SCOPED_TRACE(ending == Ending::Stop ? "stop" : "restart");
        host.devices = {{.name = "USB Headset", .format = mono_16k_i16}};
        host.default_index = 0;
        host.streams.clear();
        app.emitter.clear();
        ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
        // 20 ms make the first block; 62.5 ms more wait for the next one.
        std::vector<std::int16_t> spoken(320 + 1000, 1000);
        host.streams[0]->deliver(std::span<const std::int16_t>(spoken));
        auto sizes = [&] {
            std::vector<std::size_t> bytes;
            for (const auto& event : app.emitter.events()) {
                if (event.name == "audio-data")
                    bytes.push_back(testing::payload_bytes(event.payload).size());
            }
            return bytes;
        };
        EXPECT_EQ(sizes(), (std::vector<std::size_t> {640}));

        if (ending == Ending::Stop)
            commands.stop_audio_capture(state);
        else
            ASSERT_TRUE(commands.start_audio_capture(app, state).ok());

        EXPECT_EQ(sizes(), (std::vector<std::size_t> {640, 2000}));
        commands.stop_audio_capture(state);
        EXPECT_EQ(sizes(), (std::vector<std::size_t> {640, 2000})) << "a stream's rest is sent once";
    }
}

TEST_F(AudioCommandsTest, UsesTheSelectedDeviceAndFallsBackWhenItIsGone)
{
    host.devices = {{.name = "Built-in Microphone"}, {.name = "USB Microphone"}};
    host.default_index = 0;
    ASSERT_TRUE(commands.set_audio_device("USB Microphone").ok());

    ASSERT_EQ(commands.start_audio_capture(app, state).value(), "USB Microphone");
    auto lines = log.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string> {"out: [Audio] Selected device set to: USB Microphone",
                                         "out: [Audio] Using selected device: USB Microphone",
                                         "out: [Audio] Using device: USB Microphone"}));

    // Unplugged: the default microphone takes over.
    host.devices.pop_back();
    auto fallback_log = mark();
    ASSERT_EQ(commands.start_audio_capture(app, state).value(), "Built-in Microphone");
    lines = lines_since(fallback_log);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string> {
                  "out: [Audio] Selected device 'USB Microphone' not found, falling back to default",
                  "out: [Audio] Using device: Built-in Microphone"}));
}

TEST_F(AudioCommandsTest, WithoutAnyDeviceStartFailsAndKeepsTheStateIdle)
{
    selected.set("USB Microphone");

    auto started = commands.start_audio_capture(app, state);

    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "No input device available");
    EXPECT_EQ(log.lines(), (std::vector<std::string> {"out: [Audio] Selected device 'USB Microphone' not found, "
                                                      "falling back to default"}));
    EXPECT_TRUE(app.emitter.events().empty());
    EXPECT_EQ(state.stream, nullptr);
}

struct StartFailureCase {
    const char* name;
    FakeDeviceSpec device;
    std::optional<std::string> converter_error;
    std::string expected_error;
    int expected_streams_built;

    friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }
};

class StartFailureTest : public AudioCommandsTest, public ::testing::WithParamInterface<StartFailureCase> { };

TEST_P(StartFailureTest, FailsWithTheTextAndLeavesTheRunningCaptureAlone)
{
    host.devices = {{.name = "Built-in Microphone"}, GetParam().device};
    host.default_index = 0;
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    auto* running_stream = state.stream.get();
    auto* running_resampler = state.resampler.get();
    ASSERT_TRUE(commands.set_audio_device(GetParam().device.name).ok());
    converter_error = GetParam().converter_error;
    app.emitter.clear();
    auto failing_start = mark();

    auto started = commands.start_audio_capture(app, state);

    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), GetParam().expected_error);
    EXPECT_EQ(state.stream.get(), running_stream);
    EXPECT_EQ(state.resampler.get(), running_resampler);
    EXPECT_FALSE(host.streams[0]->released);
    EXPECT_EQ(int(host.streams.size()) - 1, GetParam().expected_streams_built);
    for (std::size_t i = 1; i < host.streams.size(); ++i)
        EXPECT_TRUE(host.streams[i]->released) << "the half-built stream is released";
    auto lines = lines_since(failing_start);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "out: [Audio] Stream started"), 0);
    // The device was announced before the failure, and that stays.
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"audio-device-info", GetParam().device.name}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailureTest,
    ::testing::Values(
        StartFailureCase {"twenty_four_bit_device",
                          {.name = "Studio Interface", .format = InputFormat {44100, 2, SampleFormat::I24}},
                          {},
                          "Unsupported sample format: I24",
                          0},
        StartFailureCase {"double_precision_device",
                          {.name = "Studio Interface", .format = InputFormat {16000, 1, SampleFormat::F64}},
                          {},
                          "Unsupported sample format: F64",
                          0},
        StartFailureCase {"format_unreadable",
                          {.name = "Studio Interface", .format = hostra::make_error("Device unavailable")},
                          {},
                          "Device unavailable",
                          0},
        StartFailureCase {"converter_refuses_the_rate",
                          {.name = "Studio Interface", .format = InputFormat {7, 1, SampleFormat::F32}},
                          "rate out of range",
                          "Failed to create resampler: rate out of range",
                          0},
        StartFailureCase {"stream_cannot_be_built",
                          {.name = "Studio Interface", .build_error = "Invalid number of channels"},
                          {},
                          "Invalid number of channels",
                          0},
        StartFailureCase {"stream_cannot_start",
                          {.name = "Studio Interface", .play_error = "Device busy"},
                          {},
                          "Device busy",
                          1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioCommandsTest, UnreadableNameIsReportedAsUnknown)
{
    host.devices = {{.name = "Mystery", .name_readable = false}};
    host.default_index = 0;

    ASSERT_EQ(commands.start_audio_capture(app, state).value(), "Unknown");
    EXPECT_EQ(log.lines().front(), "out: [Audio] Device sample rate: 48000Hz, channels: 2");
    EXPECT_EQ(app.emitter.events().front(), (EmittedEvent {"audio-device-info", "Unknown"}));
}

TEST_F(AudioCommandsTest, SecondStartReplacesTheFirstOnlyAfterItHasStarted)
{
    host.devices = {{.name = "Built-in Microphone"}};
    host.default_index = 0;
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    auto first_resampler = state.resampler;
    // The first block (1,024 frames, a converter's chunk), and 2,048 frames that wait.
    for (int callback = 0; callback < 3; ++callback)
        host.streams[0]->deliver(std::span<const float>(std::vector<float>(2048, 0.0f)));
    auto second_start = mark();

    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());

    auto lines = lines_since(second_start);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string> {"out: [FakeAudio] stream 2 built on Built-in Microphone",
                                         "out: [FakeAudio] stream 2 started", "out: [Audio] Stream started",
                                         "out: [FakeAudio] stream 1 released"}));
    EXPECT_NE(state.resampler, first_resampler);
    EXPECT_EQ(first_resampler.use_count(), 1) << "only this test still holds the old resampler";
    // Starting does not reset the count: the first stream's two blocks (the second its rest,
    // sent as it ended) are counted, and the new stream's first block is not a measuring one.
    EXPECT_EQ(counters.callback_count.load(), 2u);
    app.emitter.clear();
    host.streams[1]->deliver(std::span<const float>(std::vector<float>(2048, 0.0f)));
    EXPECT_EQ(counters.callback_count.load(), 3u);
    EXPECT_EQ(event_names(), (std::vector<std::string> {"audio-data"}));
}

TEST_F(AudioCommandsTest, StopReleasesTheStreamAndResetsTheCounters)
{
    host.devices = {{.name = "Built-in Microphone"}};
    host.default_index = 0;
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    // Six seconds of silence: the warning stands.
    for (int callback = 0; callback < 120; ++callback)
        host.streams[0]->deliver(std::span<const float>(std::vector<float>(4800, 0.0f)));
    ASSERT_TRUE(counters.silence_warned.load());
    auto stop_log = mark();

    commands.stop_audio_capture(state);

    EXPECT_EQ(lines_since(stop_log),
              (std::vector<std::string> {"out: [FakeAudio] stream 1 released", "out: [Audio] Stream stopped"}));
    EXPECT_EQ(state.stream, nullptr);
    EXPECT_EQ(state.resampler, nullptr);
    EXPECT_EQ(counters.callback_count.load(), 0u);
    EXPECT_EQ(counters.silence_count.load(), 0u);
    EXPECT_FALSE(counters.silence_warned.load());

    // The next capture measures on its first block.
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    app.emitter.clear();
    host.streams[1]->deliver(std::span<const float>(std::vector<float>(2 * 1023, 0.0f)));
    EXPECT_TRUE(app.emitter.events().empty());
    host.streams[1]->deliver(std::span<const float>(std::vector<float>(2, 0.0f)));
    EXPECT_EQ(event_names(), (std::vector<std::string> {"audio-level", "audio-data"}));
    EXPECT_EQ(app.emitter.events().front(), (EmittedEvent {"audio-level", -1200.0}));
}

TEST_F(AudioCommandsTest, StreamsAreReleasedWithTheStateUnlocked)
{
    host.devices = {{.name = "Built-in Microphone"}};
    host.default_index = 0;
    // Asked from another thread: the releasing thread may not probe a lock it might hold.
    auto state_lock_is_free = [&] {
        return std::async(std::launch::async, [&] {
                   bool taken = state.mutex.try_lock();
                   if (taken)
                       state.mutex.unlock();
                   return taken;
               })
            .get();
    };
    std::vector<bool> free_at_release;
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    host.streams[0]->on_release = [&] { free_at_release.push_back(state_lock_is_free()); };
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    host.streams[1]->on_release = [&] { free_at_release.push_back(state_lock_is_free()); };
    commands.stop_audio_capture(state);

    EXPECT_EQ(free_at_release, (std::vector<bool> {true, true})) << "replaced by a restart, then stopped";
}

TEST_F(AudioCommandsTest, StopWhileIdleOnlyResetsTheCounters)
{
    counters.callback_count = 7;
    counters.silence_count = 20;
    counters.silence_warned = true;

    commands.stop_audio_capture(state);

    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(counters.callback_count.load(), 0u);
    EXPECT_EQ(counters.silence_count.load(), 0u);
    EXPECT_FALSE(counters.silence_warned.load());
}

TEST_F(AudioCommandsTest, SetDeviceAcceptsOnlyNamesThatExist)
{
    host.devices = {{.name = "Built-in Microphone"}, {.name = "Secret", .name_readable = false}};
    host.default_index = 0;

    auto result = commands.set_audio_device("default");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Device 'default' not found");
    EXPECT_EQ(commands.set_audio_device("built-in microphone").error(), "Device 'built-in microphone' not found");
    EXPECT_EQ(commands.set_audio_device("Secret").error(), "Device 'Secret' not found");
    EXPECT_EQ(selected.get(), std::nullopt);
    EXPECT_TRUE(log.lines().empty());

    host.devices.push_back({.name = "default"});
    ASSERT_TRUE(commands.set_audio_device("default").ok());
    EXPECT_EQ(selected.get(), "default");
    EXPECT_EQ(log.lines(), (std::vector<std::string> {"out: [Audio] Selected device set to: default"}));

    host.list_fails = true;
    EXPECT_EQ(commands.set_audio_device("Built-in Microphone").error(), "Device 'Built-in Microphone' not found");
    EXPECT_EQ(selected.get(), "default");
}

TEST_F(AudioCommandsTest, ListsReadableDevicesWithDefaultAndSelectionMarked)
{
    host.devices = {{.name = "Built-in Microphone", .description = "Built-in Audio"},
                    {.name = "Nameless", .name_readable = false},
                    {.name = "USB Microphone", .description = "USB Microphone Mono"},
                    {.name = "Built-in Microphone", .description = "Built-in Audio"}};
    host.default_index = 0;
    selected.set("USB Microphone");

    auto list = commands.list_audio_devices();

    EXPECT_EQ(hostra::to_compact_text(list),
              R"([{"name":"Built-in Microphone","is_default":true,"is_selected":false,"description":"Built-in Audio"},)"
              R"({"name":"USB Microphone","is_default":false,"is_selected":true,"description":"USB Microphone Mono"},)"
              R"({"name":"Built-in Microphone","is_default":true,"is_selected":false,"description":"Built-in Audio"}])");

    host.default_index.reset();
    for (const auto& entry : commands.list_audio_devices())
        EXPECT_FALSE(entry["is_default"].get<bool>());

    host.list_fails = true;
    EXPECT_EQ(commands.list_audio_devices(), hostra::Json::array());
}

} // namespace
} // namespace tide::audio
