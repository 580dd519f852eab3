/*
 * Runs the capture commands and ServerHost over a fake sound server, so that listing, choosing and
 * starting a source are checked from the command down to the stream that gets opened. The fixture
 * fills the fake with one monitor and two microphones; a test alters that snapshot, calls a
 * command, and compares the result with the names the fake recorded. A choice is kept in a
 * SelectedDevice shared by the commands, so what was chosen earlier decides what a later start
 * opens. A separate table checks the list order of sources without any host.
 */
#include "audio/server_host.h"

#include "audio/audio_capture_commands.h"
#include "audio/audio_state.h"
#include "audio/fake_audio_host.h"
#include "audio/fake_converters.h"
#include "audio/source_order.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tide::audio {
namespace {

using tide::testing::CapturedLog;

// Every source built here has this format; the fallback test expects it back in the log as 48000Hz
// and 2 channels.
const InputFormat stereo_48k {48000, 2, SampleFormat::F32};

SourceInfo microphone(std::string name, std::string description)
{
    return {.name = std::move(name), .description = std::move(description), .is_monitor = false, .format = stereo_48k};
}

SourceInfo monitor(std::string name)
{
    // The name is copied, not moved, because the next initialiser still reads it and braced
    // initialisers run left to right.
    return {.name = name, .description = "Monitor of " + name, .is_monitor = true, .format = stereo_48k};
}

// The sound server as a test describes it; it records which sources streams were opened on.
class FakeSoundServer final : public SoundServer {
public:
    // Copied out on each sources() call, so a change made by a test shows from the next call on.
    SourceSnapshot snapshot;
    // Makes sources() fail; open_record_stream() does not look at it.
    bool unreachable = false;
    // One entry for each open call, in call order.
    std::vector<std::string> opened;

    hostra::Result<SourceSnapshot> sources() override
    {
        if (unreachable)
            return hostra::make_error("Connection refused");
        return snapshot;
    }
    // Accepts any name, even one the snapshot lacks, so a wrong choice made above this layer shows
    // up in the recorded names and not as a failure to open.
    hostra::Result<std::unique_ptr<InputStream>> open_record_stream(const std::string& source_name,
                                                                    const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) override
    {
        opened.push_back(source_name);
        auto stream = std::make_shared<testing::FakeStream>();
        // The name has already been pushed, so ids start at 1.
        stream->id = int(opened.size());
        stream->config = config;
        stream->on_data = std::move(on_data);
        stream->on_error = std::move(on_error);
        return std::unique_ptr<InputStream>(std::make_unique<testing::FakeInputStream>(stream, std::nullopt));
    }
};

// Reduces sources to their names, so a comparison covers membership and order but not descriptions
// or formats.
std::vector<std::string> names(const std::vector<SourceInfo>& sources)
{
    std::vector<std::string> found;
    for (const auto& source : sources)
        found.push_back(source.name);
    return found;
}

struct OrderCase {
    const char* name;
    std::vector<SourceInfo> sources;
    // Empty means that the server names no default, which is a different case from a name that no
    // source bears.
    std::optional<std::string> default_name;
    std::vector<std::string> expected;

    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class SourceOrderTest : public ::testing::TestWithParam<OrderCase> { };

TEST_P(SourceOrderTest, DefaultFirstThenServerOrderWithoutMonitors)
{
    EXPECT_EQ(names(microphones_in_list_order(GetParam().sources, GetParam().default_name)), GetParam().expected);
}

// In the first case the monitor is dropped because microphones exist, built_in moves from the
// third place to the front, and usb_mic and webcam keep their relative order. With monitors alone,
// nothing is dropped and the default still goes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceOrderTest,
    ::testing::Values(
        OrderCase {"default_moves_to_the_front",
                   {monitor("speakers.monitor"), microphone("usb_mic", "USB Microphone"),
                    microphone("built_in", "Built-in Audio"), microphone("webcam", "Webcam")},
                   "built_in",
                   {"built_in", "usb_mic", "webcam"}},
        OrderCase {"default_already_first",
                   {microphone("built_in", "Built-in Audio"), monitor("speakers.monitor"), microphone("usb_mic", "USB")},
                   "built_in",
                   {"built_in", "usb_mic"}},
        OrderCase {"no_default_keeps_the_server_order",
                   {microphone("b", "B"), monitor("speakers.monitor"), microphone("a", "A")},
                   std::nullopt,
                   {"b", "a"}},
        OrderCase {"only_monitors_are_all_offered",
                   {monitor("speakers.monitor"), monitor("hdmi.monitor")},
                   "hdmi.monitor",
                   {"hdmi.monitor", "speakers.monitor"}},
        OrderCase {"a_monitor_as_default_is_not_offered_beside_microphones",
                   {microphone("usb_mic", "USB"), monitor("speakers.monitor")},
                   "speakers.monitor",
                   {"usb_mic"}},
        OrderCase {"a_default_that_is_gone_changes_nothing",
                   {microphone("b", "B"), microphone("a", "A")},
                   "unplugged",
                   {"b", "a"}},
        OrderCase {"no_sources", {}, "built_in", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ServerHostCommandsTest : public ::testing::Test {
protected:
    ServerHostCommandsTest()
        : commands(
            host,
            [this](const ConverterSpec&) -> hostra::Result<std::unique_ptr<ChunkConverter>> {
                // Every converter the commands ask for writes to the same shared record.
                return std::unique_ptr<ChunkConverter>(std::make_unique<testing::RecordingConverter>(chunks));
            },
            selected, counters)
    {
        // The default is listed last, behind a monitor and another microphone, so code that just
        // took the first source or the first microphone would fail these tests.
        server.snapshot = {
            .sources = {monitor("alsa_output.pci.analog-stereo.monitor"),
                        microphone("alsa_input.usb-headset.mono", "USB Headset Mono"),
                        microphone("alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo")},
            .default_name = "alsa_input.pci.analog-stereo",
        };
    }

    // Returns the log lines added after a mark, which must be a line count taken earlier from this
    // same log.
    std::vector<std::string> lines_since(std::size_t mark) const
    {
        auto lines = log.lines();
        return std::vector<std::string>(lines.begin() + std::ptrdiff_t(mark), lines.end());
    }

    // Members are built in this order and destroyed in reverse. The commands are built from the
    // host, the selection and the counters, and the host from the server, so each must stay below
    // what it is built from.
    CapturedLog log;
    FakeSoundServer server;
    ServerHost host {server};
    std::shared_ptr<testing::RecordingConverter::Record> chunks = std::make_shared<testing::RecordingConverter::Record>();
    SelectedDevice selected;
    CaptureCounters counters;
    AudioCaptureCommands commands;
    tide::testing::FakeApp app;
    AudioState state;
};

TEST_F(ServerHostCommandsTest, ListShowsDescriptionsAndKeepsNamesDefaultFirst)
{
    // Set directly in the shared state, without the check that set_audio_device makes against the
    // listed sources.
    selected.set("alsa_input.usb-headset.mono");

    // Comparing text and not parsed values fixes the order of the keys as well as that of the
    // devices.
    EXPECT_EQ(hostra::to_compact_text(commands.list_audio_devices()),
              R"([{"name":"alsa_input.pci.analog-stereo","is_default":true,"is_selected":false,)"
              R"("description":"Built-in Audio Analog Stereo"},)"
              R"({"name":"alsa_input.usb-headset.mono","is_default":false,"is_selected":true,)"
              R"("description":"USB Headset Mono"}])");

    // The error from sources() does not reach the caller; the list just reads as empty.
    server.unreachable = true;
    EXPECT_EQ(commands.list_audio_devices(), hostra::Json::array());
}

TEST_F(ServerHostCommandsTest, ChoosesAndRecordsFromASourceByItsName)
{
    ASSERT_TRUE(commands.set_audio_device("alsa_input.usb-headset.mono").ok());

    auto started = commands.start_audio_capture(app, state);

    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "alsa_input.usb-headset.mono");
    // Comparing the whole vector also shows that the default source was not opened along the way.
    EXPECT_EQ(server.opened, (std::vector<std::string> {"alsa_input.usb-headset.mono"}));
    // The device name has to be the first event the app receives, not just one among them.
    EXPECT_EQ(app.emitter.events().front(),
              (tide::testing::EmittedEvent {"audio-device-info", "alsa_input.usb-headset.mono"}));
}

struct StoredNameCase {
    const char* name;
    std::string stored;

    friend void PrintTo(const StoredNameCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class StoredNameTest : public ServerHostCommandsTest, public ::testing::WithParamInterface<StoredNameCase> { };

// A name the page stored earlier that no source bears: a device name of the earlier ALSA
// layer, a description instead of a name, a monitor beside real microphones, a headset
// that is not plugged in. It cannot be chosen, and capture records from the default source.
TEST_P(StoredNameTest, IsRefusedAndCaptureUsesTheDefaultSource)
{
    const auto& stored = GetParam().stored;

    auto chosen = commands.set_audio_device(stored);

    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error(), "Device '" + stored + "' not found");
    // The refused name is not kept, so the start below runs as if nothing had been chosen.
    EXPECT_EQ(selected.get(), std::nullopt);
    auto started = commands.start_audio_capture(app, state);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "alsa_input.pci.analog-stereo");
    EXPECT_EQ(server.opened, (std::vector<std::string> {"alsa_input.pci.analog-stereo"}));
    // Being the very first line, it also shows that no line about a missing selected device came
    // before it, unlike when a chosen source disappears later.
    EXPECT_EQ(log.lines().front(), "out: [Audio] Using device: alsa_input.pci.analog-stereo");
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredNameTest,
                         ::testing::Values(StoredNameCase {"alsa_default", "default"},
                                           StoredNameCase {"alsa_pulse_plugin", "pulse"},
                                           StoredNameCase {"alsa_card", "sysdefault:CARD=PCH"},
                                           StoredNameCase {"description", "USB Headset Mono"},
                                           StoredNameCase {"monitor", "alsa_output.pci.analog-stereo.monitor"},
                                           StoredNameCase {"unplugged", "alsa_input.usb-webcam.mono"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerHostCommandsTest, ChosenSourceThatIsGoneFallsBackToTheDefaultSource)
{
    ASSERT_TRUE(commands.set_audio_device("alsa_input.usb-headset.mono").ok());
    // Takes the source away after the choice was accepted, as unplugging would; the selection
    // still holds its name when capture starts.
    std::erase_if(server.snapshot.sources,
                  [](const SourceInfo& source) { return source.name == "alsa_input.usb-headset.mono"; });
    // Leaves out whatever was logged while choosing.
    auto mark = log.lines().size();

    auto started = commands.start_audio_capture(app, state);

    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "alsa_input.pci.analog-stereo");
    auto lines = lines_since(mark);
    // The fallback is reported before the device that replaces it. Lines after the third are not
    // compared.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string> {
                  "out: [Audio] Selected device 'alsa_input.usb-headset.mono' not found, falling back to default",
                  "out: [Audio] Using device: alsa_input.pci.analog-stereo",
                  "out: [Audio] Device sample rate: 48000Hz, channels: 2"}));
    EXPECT_EQ(server.opened, (std::vector<std::string> {"alsa_input.pci.analog-stereo"}));
}

TEST_F(ServerHostCommandsTest, DefaultSourceIsUsedEvenWhenItIsAMonitor)
{
    // A monitor is left out of the list while microphones exist, but that filter does not apply
    // here: start takes the default the server names, whatever its kind.
    server.snapshot.default_name = "alsa_output.pci.analog-stereo.monitor";

    auto started = commands.start_audio_capture(app, state);

    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "alsa_output.pci.analog-stereo.monitor");
}

struct NoDefaultCase {
    const char* name;
    // Runs after the fixture has filled the server, so a case states just its difference from a
    // working one.
    std::function<void(FakeSoundServer&)> arrange;

    friend void PrintTo(const NoDefaultCase& c, std::ostream* os) { *os << c.name; }
};

class NoDefaultTest : public ServerHostCommandsTest, public ::testing::WithParamInterface<NoDefaultCase> { };

TEST_P(NoDefaultTest, StartFailsWithoutAnInputDevice)
{
    GetParam().arrange(server);

    auto started = commands.start_audio_capture(app, state);

    ASSERT_FALSE(started.ok());
    // All three causes end in this one message; the server's own "Connection refused" is not
    // passed on.
    EXPECT_EQ(started.error(), "No input device available");
    // In two of the cases both microphones are still listed, yet neither is opened: start does not
    // pick a substitute for a missing default.
    EXPECT_TRUE(server.opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDefaultTest,
    ::testing::Values(NoDefaultCase {"server_unreachable", [](FakeSoundServer& s) { s.unreachable = true; }},
                      NoDefaultCase {"server_names_no_default", [](FakeSoundServer& s) { s.snapshot.default_name.reset(); }},
                      NoDefaultCase {"default_source_not_listed",
                                     [](FakeSoundServer& s) { s.snapshot.default_name = "alsa_input.gone"; }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tide::audio
