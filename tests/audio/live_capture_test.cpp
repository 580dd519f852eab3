#include "tone_analysis.h"
#include "audio/audio_commands.h"
#include "audio/audio_state.h"
#include "audio/pcm_payload.h"
#include "audio/pulse/pulse_server.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

namespace tide::audio {
namespace {

using tide::testing::measured_frequency;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tide::testing::EmittedEvent;
using tide::testing::FakeApp;

constexpr double tone_frequency = 1000.0;
constexpr double tone_amplitude = 0.5;

// Plays a tone into the test session's speaker, whose monitor is the default microphone.
// pacat writes at the pace the server plays, so this returns when the tone has played.
bool play_tone(double seconds)
{
    const char* sink = std::getenv("TIDE_TEST_SINK");
    std::string command = std::string("pacat --playback --raw --format=float32le --rate=48000 --channels=1 --device=")
        + sink;
    FILE* pacat = popen(command.c_str(), "w");
    if (!pacat)
        return false;
    std::vector<float> tone(std::size_t(seconds * 48000));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(tone_amplitude * std::sin(2 * std::numbers::pi * tone_frequency * double(i) / 48000.0));
    bool written = std::fwrite(tone.data(), sizeof(float), tone.size(), pacat) == tone.size();
    return pclose(pacat) == 0 && written;
}

std::vector<float> pcm_samples(const std::vector<EmittedEvent>& events)
{
    std::vector<float> samples;
    for (const auto& event : events) {
        if (event.name != "audio-data")
            continue;
        auto bytes = testing::payload_bytes(event.payload);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            auto value = std::int16_t(std::uint16_t(bytes[i] | (bytes[i + 1] << 8)));
            samples.push_back(float(value) / 32767.0f);
        }
    }
    return samples;
}

std::vector<float> levels(const std::vector<EmittedEvent>& events)
{
    std::vector<float> found;
    for (const auto& event : events) {
        if (event.name == "audio-level")
            found.push_back(event.payload.get<float>());
    }
    return found;
}

class LiveCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER") || !std::getenv("TIDE_TEST_SINK"))
            GTEST_SKIP() << "PULSE_SERVER or TIDE_TEST_SINK is unset: run inside scripts/with-test-session.sh";
        commands->watch_sound_server();
        ASSERT_TRUE(wait_until([&] { return server().view().status == ServerStatus::ready; }, 10s))
            << "no connection to the session's sound server";
    }

    static pulse::PulseServer& server()
    {
        static auto* shared = new pulse::PulseServer(pulse::process_pulse_connection());
        return *shared;
    }

    // The session's default source, as the server lists it.
    std::optional<SourceInfo> default_source()
    {
        auto view = server().view();
        for (const auto& source : view.snapshot.sources) {
            if (view.snapshot.default_name && source.name == *view.snapshot.default_name)
                return source;
        }
        return std::nullopt;
    }

    template <typename Predicate>
    bool wait_until(Predicate done, std::chrono::milliseconds limit)
    {
        auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    FakeApp app;
    AudioState state;
    std::unique_ptr<AudioCommands> commands = make_audio_commands();
};

TEST_F(LiveCaptureTest, CapturesAToneAsSixteenKilohertzMonoPcm)
{
    commands->stop_audio_capture(app, state);
    auto started_at = Clock::now();
    auto device = commands->start_audio_capture(app, state);
    ASSERT_TRUE(device.ok()) << device.error();
    EXPECT_EQ(app.emitter.events().front(), (EmittedEvent {"audio-device-info", *device}));
    auto streaming = [&] {
        auto events = app.emitter.events();
        return std::any_of(events.begin(), events.end(), [](const EmittedEvent& e) {
            return e.name == "audio-capture-state" && e.payload["state"] == "streaming";
        });
    };
    ASSERT_TRUE(wait_until(streaming, 10s)) << "the capture never reported streaming";

    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(play_tone(2.0));
    std::this_thread::sleep_for(500ms);
    commands->stop_audio_capture(app, state);
    double elapsed = std::chrono::duration<double>(Clock::now() - started_at).count();

    auto events = app.emitter.events();
    auto samples = pcm_samples(events);
    // Never more than 16,000 samples per second of capture. (The test server delivers
    // nothing for up to two seconds after a stream connects while its speaker is idle, so
    // the tone's own length below is the measure of the rate.)
    EXPECT_LT(double(samples.size()), 16000 * (elapsed + 0.05));

    auto loud = [](float s) { return std::abs(s) > 0.1f; };
    auto tone_start = std::find_if(samples.begin(), samples.end(), loud);
    ASSERT_NE(tone_start, samples.end()) << "the tone never arrived";
    auto tone_end = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    double tone_seconds = double(tone_end - tone_start) / 16000.0;
    EXPECT_NEAR(tone_seconds, 2.0, 0.05);

    // The middle second of the tone.
    std::span<const float> middle(&*tone_start + 8000, 16000);
    EXPECT_NEAR(measured_frequency(middle, 16000), tone_frequency, 2.0);
    double sum = 0;
    for (float s : middle)
        sum += double(s) * s;
    double amplitude = std::sqrt(sum / double(middle.size())) * std::numbers::sqrt2;
    EXPECT_NEAR(20 * std::log10(amplitude / tone_amplitude), 0.0, 1.0);

    // The level meter reads the tone's RMS: -9 dB for a sine of amplitude 0.5, and the
    // silence after it at the floor. A short buffer at the tone's edge can read up to the
    // sine's crest, -6 dB, never more.
    auto measured = levels(events);
    auto expected_db = float(20 * std::log10(tone_amplitude / std::numbers::sqrt2));
    auto near_tone = std::count_if(measured.begin(), measured.end(),
                                   [&](float level) { return std::abs(level - expected_db) < 0.5f; });
    // Every tenth buffer is measured, and a loaded machine hands the sound over in fewer,
    // larger buffers, so a two-second tone may get only a few readings; two show the meter
    // reads the tone and not one stray buffer.
    EXPECT_GE(near_tone, 2) << "the tone's level was measured too seldom";
    for (float level : measured)
        EXPECT_LE(level, float(20 * std::log10(tone_amplitude)) + 0.1f) << ::testing::PrintToString(measured);
    EXPECT_EQ(measured.back(), -1200.0f);
}

TEST_F(LiveCaptureTest, SilentMicrophoneRaisesTheSilenceWarning)
{
    commands->stop_audio_capture(app, state);
    ASSERT_TRUE(commands->start_audio_capture(app, state).ok());

    auto warned = [&] {
        auto events = app.emitter.events();
        return std::any_of(events.begin(), events.end(),
                           [](const EmittedEvent& e) { return e.name == "audio-silence-warning"; });
    };
    bool warning_came = wait_until(warned, 20s);
    commands->stop_audio_capture(app, state);

    ASSERT_TRUE(warning_came);
    auto events = app.emitter.events();
    auto warning = std::find_if(events.begin(), events.end(),
                                [](const EmittedEvent& e) { return e.name == "audio-silence-warning"; });
    auto measured = levels(std::vector<EmittedEvent>(events.begin(), warning));
    ASSERT_EQ(measured.size(), 15u);
    for (float level : measured)
        EXPECT_EQ(level, -1200.0f);
}

TEST_F(LiveCaptureTest, ListsAndSelectsTheSessionsMicrophoneWhileCaptureRuns)
{
    auto devices = commands->list_audio_devices();
    auto is_default = [](const hostra::Json& d) { return d["is_default"].get<bool>(); };
    auto default_entry = std::find_if(devices.begin(), devices.end(), is_default);
    ASSERT_NE(default_entry, devices.end()) << devices.dump();
    auto name = (*default_entry)["name"].get<std::string>();
    ASSERT_TRUE(commands->set_audio_device(name).ok());

    commands->stop_audio_capture(app, state);
    auto started = commands->start_audio_capture(app, state);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, name);

    // Listing again must not disturb the running stream.
    auto listed_again = commands->list_audio_devices();
    auto selected = std::find_if(listed_again.begin(), listed_again.end(),
                                 [](const hostra::Json& d) { return d["is_selected"].get<bool>(); });
    ASSERT_NE(selected, listed_again.end());
    EXPECT_EQ((*selected)["name"], name);
    app.emitter.clear();
    auto data_arrives = [&] {
        auto events = app.emitter.events();
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "audio-data"; }) >= 3;
    };
    EXPECT_TRUE(wait_until(data_arrives, 5s));
    commands->stop_audio_capture(app, state);
}

TEST_F(LiveCaptureTest, ReleasedCaptureCallsBackNoMore)
{
    auto source = default_source();
    ASSERT_TRUE(source);

    std::atomic<int> buffers {0};
    std::atomic<bool> inside {false};
    std::atomic<std::size_t> last_size {0};
    auto on_samples = [&](std::span<const float> samples) {
        inside = true;
        last_size = samples.size();
        // Long enough that a release which did not wait would return mid-callback.
        std::this_thread::sleep_for(5ms);
        ++buffers;
        inside = false;
    };
    auto capture = server().open_capture(source->name, source->format, on_samples, [](const CaptureChange&) {});
    ASSERT_TRUE(capture.ok()) << capture.error();
    ASSERT_TRUE(wait_until([&] { return buffers >= 5; }, 5s));
    EXPECT_EQ(last_size % source->format.channels, 0u);

    capture->reset();

    EXPECT_FALSE(inside);
    int after_release = buffers;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(buffers, after_release);
}

// Runs a shell command; its standard output without the line end, or none when it failed.
std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pclose(pipe) != 0)
        return std::nullopt;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// A USB headset pulled mid-dictation: its source goes away with the capture on it.
TEST_F(LiveCaptureTest, SourceThatGoesAwayLosesTheCaptureOnce)
{
    const std::string suffix = std::to_string(getpid());
    const std::string sink = "tide_live_pluggable_speaker_" + suffix;
    const std::string source = "tide_live_pluggable_" + suffix;
    auto sink_module = run("pactl load-module module-null-sink sink_name=" + sink);
    ASSERT_TRUE(sink_module);
    auto source_module =
        run("pactl load-module module-remap-source source_name=" + source + " master=" + sink + ".monitor");
    ASSERT_TRUE(source_module);

    auto listed = [&] {
        auto sources = server().view().snapshot.sources;
        return std::any_of(sources.begin(), sources.end(), [&](const SourceInfo& s) { return s.name == source; });
    };
    ASSERT_TRUE(wait_until(listed, 10s)) << "the new source was never listed";

    std::atomic<int> buffers {0};
    std::mutex changes_mutex;
    std::vector<CaptureChange> changes;
    auto on_change = [&](const CaptureChange& change) {
        std::lock_guard lock(changes_mutex);
        changes.push_back(change);
    };
    auto capture = server().open_capture(source, {48000, 2}, [&](std::span<const float>) { ++buffers; }, on_change);
    ASSERT_TRUE(capture.ok()) << capture.error();
    // An idle null sink renders in blocks of up to two seconds.
    ASSERT_TRUE(wait_until([&] { return buffers >= 1; }, 10s)) << "the source never delivered";

    ASSERT_TRUE(run("pactl unload-module " + *source_module));
    auto change_count = [&] {
        std::lock_guard lock(changes_mutex);
        return changes.size();
    };
    EXPECT_TRUE(wait_until([&] { return change_count() >= 2; }, 10s)) << "the capture never reported its end";
    int after_end = buffers;

    capture->reset();
    EXPECT_EQ(buffers, after_end);
    {
        std::lock_guard lock(changes_mutex);
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0].state, CaptureState::streaming);
        EXPECT_EQ(changes[1].state, CaptureState::lost);
        EXPECT_EQ(changes[1].loss, CaptureLoss::source_gone);
    }
    // The same connection still serves, and the list no longer offers the source.
    EXPECT_TRUE(wait_until([&] { return !listed(); }, 10s));
    EXPECT_EQ(server().view().status, ServerStatus::ready);
    (void)run("pactl unload-module " + *sink_module);
}

} // namespace
} // namespace tide::audio
