/*
 * Checks decide_restore at chosen moments; the present, the paste and the fetch are all passed in,
 * so nothing here waits. After a fetch the clipboard goes back at the later of 2 s after the paste
 * and 500 ms after the fetch. Without one, the next look comes 250 ms later, but not before 2 s
 * nor after 10 s, where the text is left.
 */
#include "text_inject/restore_decision.h"

#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

using namespace std::chrono_literals;
using Kind = RestoreStep::Kind;

TEST(RestoreDecision, TheClipboardGoesBackOnlyAfterTheTargetFetchedThePasteAndAMargin)
{
    const steady_clock::time_point pasted = steady_clock::time_point {} + 1h;
    struct Case {
        const char* what;
        std::chrono::milliseconds now;
        std::optional<std::chrono::milliseconds> fetched;
        RestoreStep step;
    };
    // A fetch at 1900 ms gives max(2000, 1900 + 500) = 2400 ms. With no fetch at 9900 ms, the next
    // look would fall at 10150 ms and is cut to 10000 ms.
    const Case cases[] = {
        {"fetched at once: back 2 s after the paste", 2000ms, 5ms, {Kind::RestoreNow, {}}},
        {"fetched at once, looked at early", 1000ms, 5ms, {Kind::WaitUntil, pasted + 2000ms}},
        {"fetched just before the 2 s: the margin still runs", 2000ms, 1900ms, {Kind::WaitUntil, pasted + 2400ms}},
        {"fetched late: back after the margin", 2600ms, 2500ms, {Kind::WaitUntil, pasted + 3000ms}},
        {"fetched late, margin over", 3000ms, 2500ms, {Kind::RestoreNow, {}}},
        {"not fetched yet: look again soon", 2000ms, std::nullopt, {Kind::WaitUntil, pasted + 2250ms}},
        {"not fetched, looked at early", 100ms, std::nullopt, {Kind::WaitUntil, pasted + 2000ms}},
        {"not fetched near the bound: look at the bound", 9900ms, std::nullopt, {Kind::WaitUntil, pasted + 10000ms}},
        {"never fetched: the text stays", 10000ms, std::nullopt, {Kind::LeaveTextOnClipboard, {}}},
        {"fetched at the bound: back after the margin", 10100ms, 10000ms, {Kind::WaitUntil, pasted + 10500ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<steady_clock::time_point> fetched;
        if (c.fetched)
            fetched = pasted + *c.fetched;
        EXPECT_EQ(decide_restore(pasted + c.now, pasted, fetched), c.step);
    }
}

} // namespace
} // namespace tide::text_inject
