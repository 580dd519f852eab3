/*
 * Hands hand-built lists of keyboard events to plan_key_actions and compares the whole action list
 * it returns, order included. The last number of an expected action is 2 where a surrogate pair
 * was merged and 1 where a single event gave the action.
 */
#include "text_inject/key_event_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = KeyAction::Kind;

KeyboardEvent down(std::uint16_t unit) { return {0, unit, KEYEVENTF_UNICODE}; }
KeyboardEvent up(std::uint16_t unit) { return {0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}; }

TEST(PlanKeyActions, ASurrogatePairActsAsTheOneCharacterItEncodes)
{
    // The halves combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The high half is already
    // released when the low half goes down, so pairing has to reach across that release.
    std::vector<KeyboardEvent> events {down(0xD83D), up(0xD83D), down(0xDE00), up(0xDE00)};
    EXPECT_THAT(plan_key_actions(events),
                ElementsAre(KeyAction {Kind::Press, U'\U0001F600', 0, 2}, KeyAction {Kind::Release, U'\U0001F600', 0, 2}));
}

TEST(PlanKeyActions, BmpUnitsAndVirtualKeysPassOneForOne)
{
    // Control is never released here, and the plan must not add a release of its own.
    std::vector<KeyboardEvent> events {
        {VK_CONTROL, 0, 0}, {VK_V, 0, 0}, {VK_V, 0, KEYEVENTF_KEYUP}, down(0xE9), up(0xE9)};
    EXPECT_THAT(plan_key_actions(events),
                ElementsAre(KeyAction {Kind::Press, 0, VK_CONTROL, 1}, KeyAction {Kind::Press, 0, VK_V, 1},
                            KeyAction {Kind::Release, 0, VK_V, 1}, KeyAction {Kind::Press, U'\u00e9', 0, 1},
                            KeyAction {Kind::Release, U'\u00e9', 0, 1}));
}

TEST(PlanKeyActions, ASurrogateWithoutItsPartnerCannotBeTyped)
{
    // The last case has both halves, but low before high, which is no pair.
    const std::vector<KeyboardEvent> cases[] = {
        {down(0xD83D), up(0xD83D)},
        {down(0xDE00), up(0xDE00)},
        {down(0xDE00), down(0xD83D), up(0xDE00), up(0xD83D)},
    };
    for (const auto& events : cases)
        EXPECT_THAT(plan_key_actions(events), IsEmpty());

    // The dropped high half must not take the letter after it along.
    std::vector<KeyboardEvent> high_then_letter {down(0xD83D), down('a'), up('a')};
    EXPECT_THAT(plan_key_actions(high_then_letter),
                ElementsAre(KeyAction {Kind::Press, U'a', 0, 1}, KeyAction {Kind::Release, U'a', 0, 1}));
}

} // namespace
} // namespace tide::text_inject
