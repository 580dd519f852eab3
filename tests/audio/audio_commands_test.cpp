/*
 * Tests the audio capture commands against a fake sound server, a recording converter and a fake
 * app. A test arranges the server's sources or the stored selection and calls a command, then
 * plays the server's part by changing a capture's state or delivering float buffers. The results
 * are read from the log lines, the emitted events, the captures the server opened and the
 * counters. Parameterised fixtures built on the common one run a single body over refused starts,
 * lost captures and stored names that no longer fit.
 */
#include "audio/audio_capture_commands.h"

#include "audio/audio_state.h"
#include "audio/fake_converters.h"
#include "audio/fake_sound_server.h"
#include "audio/pcm_payload.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

namespace tide::audio {
namespace {

using testing::FakeSoundServer;
using testing::microphone;
using testing::monitor;
using tide::testing::CapturedLog;
using tide::testing::EmittedEvent;

const std::string headset = "alsa_input.usb-headset.mono";
const std::string built_in = "alsa_input.pci.analog-stereo";
const std::string speakers_monitor = "alsa_output.pci.analog-stereo.monitor";

// The message key is present in every payload, as null when there is no text, so a comparison with
// an emitted event has to match that null too.
hostra::Json capture_state(const char* state, std::optional<std::string> message = std::nullopt)
{
    return hostra::Json {{"state", state}, {"message", message ? hostra::Json(*message) : hostra::Json(nullptr)}};
}

class AudioCommandsTest : public ::testing::Test {
protected:
    // The commands get a converter factory instead of a real resampler. It runs only when a start
    // needs a converter, and it reads converter_error at that moment, so a test can make a later
    // start fail after an earlier one succeeded.
    AudioCommandsTest()
        : commands(
            server,
            [this](const ConverterSpec& spec) -> hostra::Result<std::unique_ptr<ChunkConverter>> {
                // Recorded before the error check, so a refused request is listed as well.
                converter_specs.push_back(spec);
                if (converter_error)
                    return hostra::make_error(*converter_error);
                return std::unique_ptr<ChunkConverter>(std::make_unique<testing::RecordingConverter>(chunks));
            },
            selected, counters)
    {
        // The order matters: the default source stands last, at index 2, which one refused-start
        // case relies on and which lets the list tests see that the default is moved to the front.
        // The headset runs at 16 kHz mono; the built-in source gets the helper's default format,
        // 48 kHz stereo.
        server.current.snapshot = {
            .sources = {monitor(speakers_monitor), microphone(headset, "USB Headset Mono", {16000, 1}),
                        microphone(built_in, "Built-in Audio Analog Stereo")},
            .default_name = built_in,
        };
    }

    // The log capture is one for the whole process, so a test that looks at the lines of
    // one step takes those logged after a mark.
    std::size_t mark() const { return log.lines().size(); }
    // The mark is the number of lines logged so far, which is also the index of the first line
    // logged after it.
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

    // The server keeps a capture in its list after its release, so this gives the whole history of
    // opened sources in order, not just the one running now.
    std::vector<std::string> opened_sources() const
    {
        std::vector<std::string> sources;
        for (const auto& capture : server.captures)
            sources.push_back(capture->source);
        return sources;
    }

    // First, so that it still collects what the captures log when the state releases them.
    CapturedLog log;
    FakeSoundServer server;
    std::vector<ConverterSpec> converter_specs;
    // While this is set, the factory fails with this text instead of returning a converter.
    std::optional<std::string> converter_error;
    // Shared by all converters of a test, so the chunks can be read without reaching the converter
    // that a capture owns.
    std::shared_ptr<testing::RecordingConverter::Record> chunks = std::make_shared<testing::RecordingConverter::Record>();
    SelectedDevice selected;
    CaptureCounters counters;
    // Declared after the server, the selection and the counters because it is constructed from
    // them; moving it above them would hand it members that do not exist yet.
    AudioCaptureCommands commands;
    tide::testing::FakeApp app;
    // Declared last and so destroyed first: a capture still held at the end of a test is released
    // while the app, the counters and the server are all alive.
    AudioState state;
};

TEST_F(AudioCommandsTest, WatchingTheServerStartsWithTheProgramNotWithTheCommands)
{
    // Constructing the commands must not begin the watch; only the explicit call does.
    EXPECT_FALSE(server.watching);
    commands.watch_sound_server();
    EXPECT_TRUE(server.watching);
}

TEST_F(AudioCommandsTest, OpensTheDefaultSourceWithAResamplerAndReportsWhenItStreams)
{
    auto started = commands.start_audio_capture(app, state);

    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, built_in);
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "out: [Audio] Using device: " + built_in,
                               "out: [Audio] Device sample rate: 48000Hz, channels: 2",
                               "out: [Audio] Target sample rate: 16000Hz (mono)",
                               "out: [Audio] Resampler created: 48000Hz -> 16000Hz",
                               "out: [FakeServer] capture 1 opening on " + built_in,
                           }));
    // The start returns with the capture merely opening. "streaming" is not among these events,
    // because it is sent only when the server reports it, further down.
    EXPECT_EQ(app.emitter.events(),
              (std::vector<EmittedEvent> {{"audio-device-info", built_in}, {"audio-capture-state", capture_state("opening")}}));
    ASSERT_EQ(converter_specs.size(), 1u);
    EXPECT_EQ(converter_specs[0].input_rate, 48000u);
    EXPECT_EQ(converter_specs[0].output_rate, 16000u);
    EXPECT_EQ(converter_specs[0].chunk_frames, 1024u);
    // One channel, although the source has two: the downmix to mono comes before the converter.
    EXPECT_EQ(converter_specs[0].channels, 1u);
    ASSERT_EQ(server.captures.size(), 1u);
    auto& capture = *server.captures[0];
    EXPECT_EQ(capture.format.sample_rate, 48000u);
    EXPECT_EQ(capture.format.channels, 2);
    EXPECT_NE(state.capture, nullptr);

    app.emitter.clear();
    capture.becomes(CaptureState::streaming);
    EXPECT_EQ(log.lines().back(), "out: [Audio] Stream started");
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"audio-capture-state", capture_state("streaming")}}));

    // The buffers go in blocks through the downmix and the shared resampler: the first block
    // is the first chunk.
    std::vector<float> stereo(2 * 1024, 0.25f);
    // The 2,048 interleaved floats are 1,024 stereo frames, exactly one converter chunk. Both
    // channels hold 0.25, so the mono mix is 0.25 again and the chunk has 1,024 samples.
    capture.deliver(std::span<const float>(stereo));
    ASSERT_EQ(chunks->chunks.size(), 1u);
    EXPECT_EQ(chunks->chunks[0], std::vector<float>(1024, 0.25f));
    // The first name is left over from the change to streaming above, since the emitter was not
    // cleared in between; the block itself adds the level and then the data.
    EXPECT_EQ(event_names(), (std::vector<std::string> {"audio-capture-state", "audio-level", "audio-data"}));
}

TEST_F(AudioCommandsTest, SixteenKilohertzSourceNeedsNoResampler)
{
    ASSERT_TRUE(commands.set_audio_device(headset).ok());

    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());

    auto lines = log.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 6),
              (std::vector<std::string> {"out: [Audio] Device sample rate: 16000Hz, channels: 1",
                                         "out: [Audio] Target sample rate: 16000Hz (mono)",
                                         "out: [Audio] No resampling needed"}));
    EXPECT_TRUE(converter_specs.empty());
    // The first block, 20 ms, goes out as it is.
    std::vector<float> buffer(320, 0.03f);
    server.captures[0]->deliver(std::span<const float>(buffer));
    auto events = app.emitter.events();
    ASSERT_EQ(events.back().name, "audio-data");
    // At 16,000 samples a second, 20 ms are 320 samples, and the payload has two bytes for each:
    // 640.
    EXPECT_EQ(testing::payload_bytes(events.back().payload).size(), 640u);
}

// What was captured short of a block when the capture stops or a new one replaces it is
// sent before the command returns: the user's last words are in it.
TEST_F(AudioCommandsTest, AudioShortOfABlockIsSentWhenItsCaptureEnds)
{
    enum class Ending { Stop, Restart };
    ASSERT_TRUE(commands.set_audio_device(headset).ok());
    for (auto ending : {Ending::Stop, Ending::Restart}) {
        SCOPED_TRACE(ending == Ending::Stop ? "stop" : "restart");
        // Each round looks at captures[0], so the captures of the round before must leave the
        // list. That round ended with a stop, so none of them is still running.
        server.captures.clear();
        app.emitter.clear();
        ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
        // 20 ms make the first block; 62.5 ms more wait for the next one.
        std::vector<float> spoken(320 + 1000, 0.03f);
        server.captures[0]->deliver(std::span<const float>(spoken));
        // Collects from all events since the last clear, so every expected list below repeats the
        // sizes that were already there.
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
            commands.stop_audio_capture(app, state);
        else
            ASSERT_TRUE(commands.start_audio_capture(app, state).ok());

        // The 1,000 samples left after the first block come out as 2,000 bytes, and they are
        // already there when the command returns.
        EXPECT_EQ(sizes(), (std::vector<std::size_t> {640, 2000}));
        // In the stop round this call finds nothing running; in the restart round it ends the
        // second capture, which was given no audio. Neither may send anything more.
        commands.stop_audio_capture(app, state);
        EXPECT_EQ(sizes(), (std::vector<std::size_t> {640, 2000})) << "a capture's rest is sent once";
    }
}

// One way for a start to fail. The arrange step is applied while a first capture is already
// running, so it affects only the second start.
struct RefusedStartCase {
    const char* name;
    std::function<void(FakeSoundServer&, std::optional<std::string>& converter_error)> arrange;
    std::string expected_error;

    // GoogleTest finds this overload by argument-dependent lookup and prints the case's name
    // instead of its raw bytes.
    friend void PrintTo(const RefusedStartCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedStartTest : public AudioCommandsTest, public ::testing::WithParamInterface<RefusedStartCase> { };

// What the overlay will say: a missing server and a missing microphone are told apart, and
// a running capture is left as it was.
TEST_P(RefusedStartTest, FailsAtOnceWithTheUsersTextAndKeepsTheRunningCapture)
{
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    auto* running = state.capture.get();
    // Must come after the first start, which needs a healthy server and a working converter.
    GetParam().arrange(server, converter_error);
    app.emitter.clear();
    auto failing_start = mark();

    auto started = commands.start_audio_capture(app, state);

    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), GetParam().expected_error);
    // The same pointer as before proves that the running capture was neither replaced nor
    // reopened, and the single entry in the server's list shows that the refused start opened
    // nothing.
    EXPECT_EQ(state.capture.get(), running);
    EXPECT_FALSE(server.captures[0]->released);
    EXPECT_EQ(server.captures.size(), 1u);
    for (const auto& event : app.emitter.events()) {
        if (event.name == "audio-capture-state")
            EXPECT_NE(event.payload["state"], "lost") << "the command's failure is the one report";
    }
    auto lines = lines_since(failing_start);
    // The first capture was never moved to streaming, and the refused start must not claim that a
    // stream has begun.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "out: [Audio] Stream started"), 0);
}

// The cases fall into three groups: a server that is absent or does not answer, no usable default
// source, and a converter that cannot be made. A connection lost during the opening gives the same
// text as a hung server, so the server's own wording does not reach the user.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStartTest,
    ::testing::Values(
        RefusedStartCase {"no_server",
                          [](FakeSoundServer& s, auto&) { s.current = {ServerStatus::absent, {}}; },
                          "No sound server is running"},
        RefusedStartCase {"server_hung",
                          [](FakeSoundServer& s, auto&) { s.current = {ServerStatus::not_responding, {}}; },
                          "The sound server is not responding"},
        RefusedStartCase {"connection_lost_while_opening",
                          [](FakeSoundServer& s, auto&) { s.open_error = "Not connected to the sound server"; },
                          "The sound server is not responding"},
        RefusedStartCase {"server_names_no_default",
                          [](FakeSoundServer& s, auto&) { s.current.snapshot.default_name.reset(); },
                          "No microphone found"},
        RefusedStartCase {"default_source_not_listed",
                          [](FakeSoundServer& s, auto&) { s.current.snapshot.default_name = "alsa_input.gone"; },
                          "No microphone found"},
        RefusedStartCase {"no_sources_at_all", [](FakeSoundServer& s, auto&) { s.current.snapshot = {}; },
                          "No microphone found"},
        RefusedStartCase {"converter_refuses_the_rate",
                          [](FakeSoundServer& s, auto& converter_error) {
                              // Index 2 is the built-in default source. Its rate differs from the
                              // 16,000 Hz target, so the start asks the factory for a converter,
                              // and the text set on the next line comes back behind the command's
                              // own prefix.
                              s.current.snapshot.sources[2].format = {7, 1};
                              converter_error = "rate out of range";
                          },
                          "Failed to create resampler: rate out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

// One way to lose a capture, with the text the page should receive. The kind of loss picks that
// text; the server's own words are the same in every case.
struct LossCase {
    const char* name;
    // Streaming before the loss, or still opening.
    bool was_streaming;
    CaptureLoss loss;
    std::string expected_message;

    friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureLossTest : public AudioCommandsTest, public ::testing::WithParamInterface<LossCase> { };

// The page hears at once what happened, in words for the user; the log keeps the server's.
// The lost capture stays held until the page stops it, so a stop is the same as ever.
TEST_P(CaptureLossTest, IsReportedOnceAndTheStopReleasesIt)
{
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    auto& capture = *server.captures[0];
    // Only some cases stream first, because a loss can also strike a capture that is still
    // opening. The clear below drops the events of either path.
    if (GetParam().was_streaming)
        capture.becomes(CaptureState::streaming);
    app.emitter.clear();

    capture.becomes(CaptureState::lost, GetParam().loss, "Connection terminated");

    // The server's words go to the log together with the source's name, while the event that
    // follows carries only the text chosen by the kind of loss.
    EXPECT_EQ(log.lines().back(), "err: [Audio] Stream error: Capture from '" + built_in + "' ended: Connection terminated");
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {
                                        {"audio-capture-state", capture_state("lost", GetParam().expected_message)}}));
    // Losing the capture does not release it; that is left to the stop below, which still reports
    // "closed" as it would for a healthy capture.
    EXPECT_FALSE(capture.released);

    app.emitter.clear();
    commands.stop_audio_capture(app, state);
    EXPECT_TRUE(capture.released);
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"audio-capture-state", capture_state("closed")}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureLossTest,
    ::testing::Values(
        LossCase {"server_never_answered", false, CaptureLoss::server_not_responding,
                  "The sound server is not responding"},
        LossCase {"server_killed", true, CaptureLoss::server_gone, "The sound server stopped: the microphone was lost"},
        LossCase {"microphone_unplugged", true, CaptureLoss::source_gone, "The microphone was disconnected"},
        LossCase {"source_gone_before_it_opened", false, CaptureLoss::refused, "The microphone could not be opened"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioCommandsTest, UsesTheSelectedMicrophoneAndFallsBackWhileItIsGone)
{
    ASSERT_TRUE(commands.set_audio_device(headset).ok());
    ASSERT_EQ(commands.start_audio_capture(app, state).value(), headset);
    auto lines = log.lines();
    // A chosen device is logged twice at the start, once as the selection found and once as the
    // device in use.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string> {"out: [Audio] Selected device set to: " + headset,
                                         "out: [Audio] Using selected device: " + headset,
                                         "out: [Audio] Using device: " + headset}));

    // Unplugged: the default source takes over.
    auto all_sources = server.current.snapshot.sources;
    // Only the server's list changes. The selection is not touched, which is why the headset is
    // used again once it is listed.
    std::erase_if(server.current.snapshot.sources, [](const SourceInfo& s) { return s.name == headset; });
    auto fallback = mark();
    ASSERT_EQ(commands.start_audio_capture(app, state).value(), built_in);
    lines = lines_since(fallback);
    EXPECT_EQ(lines.front(), "out: [Audio] Selected device '" + headset + "' not found, falling back to default");

    // Plugged in again: the choice still stands.
    server.current.snapshot.sources = all_sources;
    ASSERT_EQ(commands.start_audio_capture(app, state).value(), headset);
    // Three starts, three captures: the fallback lasted for just the one start made while the
    // headset was missing.
    EXPECT_EQ(opened_sources(), (std::vector<std::string> {headset, built_in, headset}));
}

TEST_F(AudioCommandsTest, DefaultSourceIsUsedEvenWhenItIsAMonitor)
{
    // A monitor is refused as a chosen device and left out of the list, but a start takes whatever
    // source the server names as its default, even when that is a monitor.
    server.current.snapshot.default_name = speakers_monitor;

    EXPECT_EQ(commands.start_audio_capture(app, state).value(), speakers_monitor);
}

struct StoredNameCase {
    const char* name;
    std::string stored;

    friend void PrintTo(const StoredNameCase& c, std::ostream* os) { *os << c.name; }
};

class StoredNameTest : public AudioCommandsTest, public ::testing::WithParamInterface<StoredNameCase> { };

// A name the page stored earlier that no source of a running server bears: a device name of
// the earlier ALSA layer, a description instead of a name, a monitor beside real
// microphones, a headset that is not plugged in. It is refused, and capture records from
// the default source.
TEST_P(StoredNameTest, IsRefusedAndCaptureUsesTheDefaultSource)
{
    const auto& stored = GetParam().stored;

    auto chosen = commands.set_audio_device(stored);

    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error(), "Device '" + stored + "' not found");
    // The refused name is not stored, so later starts have no selection to look up.
    EXPECT_EQ(selected.get(), std::nullopt);
    EXPECT_EQ(commands.start_audio_capture(app, state).value(), built_in);
    // The refusal logs nothing, and no "falling back" line appears either, since there is no
    // stored choice to fall back from. The first line is therefore the start's own.
    EXPECT_EQ(log.lines().front(), "out: [Audio] Using device: " + built_in);
}

// Two of these come close to a listed source: the description belongs to the headset, and the
// upper-case name differs from the headset's only in case. Both are refused, so the comparison is
// an exact one on the name. The monitor is in the server's list and is refused all the same.
INSTANTIATE_TEST_SUITE_P(Cases, StoredNameTest,
                         ::testing::Values(StoredNameCase {"alsa_default", "default"},
                                           StoredNameCase {"alsa_card", "sysdefault:CARD=PCH"},
                                           StoredNameCase {"description", "USB Headset Mono"},
                                           StoredNameCase {"case_differs", "ALSA_INPUT.USB-HEADSET.MONO"},
                                           StoredNameCase {"monitor", speakers_monitor},
                                           StoredNameCase {"unplugged", "alsa_input.usb-webcam.mono"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The page tells the saved microphone when it starts, which may be before the server runs:
// the name is kept, and used once the server is there and lists it.
TEST_F(AudioCommandsTest, WithoutAServerTheSavedMicrophoneIsKeptAndUsedWhenTheServerComesBack)
{
    // A copy of the healthy server, put back further down to play its return.
    auto running = server.current;
    server.current = {ServerStatus::absent, {}};

    // This succeeds where a running server would check the name against its sources; with no
    // server there is no list to check against.
    ASSERT_TRUE(commands.set_audio_device(headset).ok());
    EXPECT_EQ(commands.list_audio_devices(), hostra::Json::array());
    EXPECT_EQ(commands.start_audio_capture(app, state).error(), "No sound server is running");

    server.current = running;
    // The default comes first although the server lists the headset before it, the monitor is left
    // out, and the name stored while the server was away is shown as selected.
    EXPECT_EQ(hostra::to_compact_text(commands.list_audio_devices()),
              R"([{"name":"alsa_input.pci.analog-stereo","is_default":true,"is_selected":false,)"
              R"("description":"Built-in Audio Analog Stereo"},)"
              R"({"name":"alsa_input.usb-headset.mono","is_default":false,"is_selected":true,)"
              R"("description":"USB Headset Mono"}])");
    EXPECT_EQ(commands.start_audio_capture(app, state).value(), headset);
}

TEST_F(AudioCommandsTest, SecondStartReplacesTheFirstOnceItIsOpened)
{
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    // The first block (1,024 frames, a converter's chunk), and 2,048 frames that wait.
    for (int callback = 0; callback < 3; ++callback)
        server.captures[0]->deliver(std::span<const float>(std::vector<float>(2048, 0.0f)));
    auto second_start = mark();

    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());

    // The second capture is opened before the first is released, so a failed opening can leave the
    // first one running.
    auto lines = lines_since(second_start);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string> {"out: [FakeServer] capture 2 opening on " + built_in,
                                         "out: [FakeServer] capture 1 released"}));
    // Starting does not reset the count: the first capture's two blocks (the second its rest,
    // sent as it ended) are counted, and the new capture's first block is not a measuring one.
    EXPECT_EQ(counters.callback_count.load(), 2u);
    app.emitter.clear();
    server.captures[1]->deliver(std::span<const float>(std::vector<float>(2048, 0.0f)));
    // The 2,048 floats are 1,024 stereo frames, enough for the new capture's first block, which
    // takes the count from 2 to 3.
    EXPECT_EQ(counters.callback_count.load(), 3u);
    EXPECT_EQ(event_names(), (std::vector<std::string> {"audio-data"}));
}

TEST_F(AudioCommandsTest, StopReleasesTheCaptureAndResetsTheCounters)
{
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    // Six seconds of silence: the warning stands.
    for (int callback = 0; callback < 120; ++callback)
        server.captures[0]->deliver(std::span<const float>(std::vector<float>(4800, 0.0f)));
    // Each delivery holds 4,800 floats, that is 2,400 stereo frames or 50 ms at 48 kHz, and 120 of
    // them make the six seconds.
    ASSERT_TRUE(counters.silence_warned.load());
    auto stop_log = mark();

    commands.stop_audio_capture(app, state);

    // The capture is gone before the stop is logged, so "Stream stopped" is true when it is
    // written.
    EXPECT_EQ(lines_since(stop_log),
              (std::vector<std::string> {"out: [FakeServer] capture 1 released", "out: [Audio] Stream stopped"}));
    EXPECT_EQ(state.capture, nullptr);
    EXPECT_EQ(counters.callback_count.load(), 0u);
    EXPECT_EQ(counters.silence_count.load(), 0u);
    EXPECT_FALSE(counters.silence_warned.load());

    // The next capture measures on its first block.
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    app.emitter.clear();
    // 1,023 stereo frames are one short of the 1,024 that make the first block, so nothing is sent
    // yet; the two floats below are the missing frame.
    server.captures[1]->deliver(std::span<const float>(std::vector<float>(2 * 1023, 0.0f)));
    EXPECT_TRUE(app.emitter.events().empty());
    server.captures[1]->deliver(std::span<const float>(std::vector<float>(2, 0.0f)));
    EXPECT_EQ(event_names(), (std::vector<std::string> {"audio-level", "audio-data"}));
    // The level event returns because the stop set the count back to zero. Samples that are all
    // zero give the finite level -1200.0.
    EXPECT_EQ(app.emitter.events().front(), (EmittedEvent {"audio-level", -1200.0}));
}

TEST_F(AudioCommandsTest, CapturesAreReleasedWithTheStateUnlocked)
{
    // Asked from another thread: the releasing thread may not probe a lock it might hold.
    auto state_lock_is_free = [&] {
        return std::async(std::launch::async, [&] {
                   // try_lock and not lock: with the state still locked, a waiting probe would
                   // never finish, as the releasing thread is itself waiting for the answer. A
                   // lock that was taken is given back at once, so the command can go on.
                   bool taken = state.mutex.try_lock();
                   if (taken)
                       state.mutex.unlock();
                   return taken;
               })
            .get();
    };
    // The release hooks refer to this local vector, so both captures have to be released before
    // the test body ends; the restart and the stop see to that.
    std::vector<bool> free_at_release;
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    server.captures[0]->on_release = [&] { free_at_release.push_back(state_lock_is_free()); };
    ASSERT_TRUE(commands.start_audio_capture(app, state).ok());
    server.captures[1]->on_release = [&] { free_at_release.push_back(state_lock_is_free()); };
    commands.stop_audio_capture(app, state);

    EXPECT_EQ(free_at_release, (std::vector<bool> {true, true})) << "replaced by a restart, then stopped";
}

TEST_F(AudioCommandsTest, StopWhileIdleOnlyResetsTheCounters)
{
    // Values that differ from the reset state, so that the checks below can tell a reset from
    // counters nobody touched.
    counters.callback_count = 7;
    counters.silence_count = 20;
    counters.silence_warned = true;

    commands.stop_audio_capture(app, state);

    // With no capture to end, the stop neither logs "Stream stopped" nor sends a "closed" event.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(app.emitter.events().empty());
    EXPECT_EQ(counters.callback_count.load(), 0u);
    EXPECT_EQ(counters.silence_count.load(), 0u);
    EXPECT_FALSE(counters.silence_warned.load());
}

TEST_F(AudioCommandsTest, ListShowsMicrophonesDefaultFirstAndNothingWhileTheServerHangs)
{
    // Set directly and not through the command, so this test depends on the listing alone.
    selected.set(headset);

    EXPECT_EQ(hostra::to_compact_text(commands.list_audio_devices()),
              R"([{"name":"alsa_input.pci.analog-stereo","is_default":true,"is_selected":false,)"
              R"("description":"Built-in Audio Analog Stereo"},)"
              R"({"name":"alsa_input.usb-headset.mono","is_default":false,"is_selected":true,)"
              R"("description":"USB Headset Mono"}])");

    // The sources stay in the snapshot and only the status changes, so the empty list is due to
    // the status.
    server.current.status = ServerStatus::not_responding;
    EXPECT_EQ(commands.list_audio_devices(), hostra::Json::array());
}

} // namespace
} // namespace tide::audio
