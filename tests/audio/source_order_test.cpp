/*
 * Checks the order in which sources are offered: the default first, the others as the server lists
 * them, and monitors left out unless there is nothing else. One parameterised test passes each
 * table row to microphones_in_list_order and compares the resulting names, so no server or host
 * takes part.
 */
#include "audio/source_order.h"

#include "audio/fake_sound_server.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tide::audio {
namespace {

using testing::microphone;
using testing::monitor;

// Keeps order and duplicates, so a source offered twice would fail the comparison.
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
    // Either empty or a name, which need not match any of the sources.
    std::optional<std::string> default_name;
    std::vector<std::string> expected;

    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class SourceOrderTest : public ::testing::TestWithParam<OrderCase> { };

TEST_P(SourceOrderTest, DefaultFirstThenServerOrderWithoutMonitors)
{
    EXPECT_EQ(names(microphones_in_list_order(GetParam().sources, GetParam().default_name)), GetParam().expected);
}

// Listing b before a means that a sorted result would fail. A default moves forward only if it
// survives the monitor filter: speakers.monitor is dropped beside usb_mic, while hdmi.monitor goes
// from second to first when just monitors exist. With no sources the result is empty, even though
// a default is named.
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

} // namespace
} // namespace tide::audio
