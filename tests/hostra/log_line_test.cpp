/*
 * Checks that hostra::log_err shortens overlong lines before writing them. Each case is logged
 * while a LogCapture collects the output, and exactly one line must come out: the text itself up
 * to the limit, or its start with a marker that counts the bytes left out.
 */
#include "hostra/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hostra::k_max_log_line_bytes;

TEST(LogLine, LongOutsideTextIsCutAtACharacterWithAMarker)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case {
        const char* name;
        std::string line;
        std::string written;
    };
    const std::string at_limit(k_max_log_line_bytes, 'a');
    // The marker for this line counts 190,947 bytes, which is 195,043 less the limit of 4096.
    const std::string link_line =
        "[Hostra] Emitting auth deep link URLs: [\"" + std::string(195'000, 'x') + "\"]"; // 195,043 bytes
    // The limit falls after the first byte of the euro sign, so the whole sign goes: its 3 bytes
    // and the 4 of "tail" make the 7 in the marker.
    const std::string straddling = std::string(k_max_log_line_bytes - 1, 'a') + euro + "tail";
    const Case cases[] = {
        {"short", "[Hostra] Startup args: [\"x\"]", "[Hostra] Startup args: [\"x\"]"},
        {"exactly at the limit", at_limit, at_limit},
        {"one byte over", at_limit + "b", at_limit + "… [1 more bytes cut]"},
        {"a character across the limit", straddling,
         std::string(k_max_log_line_bytes - 1, 'a') + "… [7 more bytes cut]"},
        {"195 KB of a link", link_line, link_line.substr(0, k_max_log_line_bytes) + "… [190947 more bytes cut]"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> captured;
        {
            // The line is copied into a string, as the view may not last beyond the callback. The
            // block ends the capture before the check.
            hostra::LogCapture capture([&](hostra::LogStream, std::string_view line) { captured.emplace_back(line); });
            hostra::log_err(c.line);
        }
        EXPECT_THAT(captured, ::testing::ElementsAre(c.written)) << c.name;
    }
}

} // namespace
