/*
 * Turns keyboard events into whole-character key actions in one forward pass, looking ahead only
 * to see whether a high surrogate has its partner. Presses and releases are paired separately,
 * because the two halves of a character may interleave with their releases.
 */
#include "text_inject/key_event_plan.h"

#include "text_inject/unicode_text.h"

#include <optional>

namespace tide::text_inject {

namespace {

bool is_unicode(const KeyboardEvent& event) { return event.flags & KEYEVENTF_UNICODE; }
bool is_release(const KeyboardEvent& event) { return event.flags & KEYEVENTF_KEYUP; }

// The next Unicode event after `index` that goes the same direction (press or release).
std::optional<std::uint16_t> next_unit_same_direction(std::span<const KeyboardEvent> events, std::size_t index)
{
    // Virtual-key events and events of the other direction are passed over, so they do not
    // separate a pair.
    for (std::size_t i = index + 1; i < events.size(); ++i) {
        if (is_unicode(events[i]) && is_release(events[i]) == is_release(events[index]))
            return events[i].scan;
    }
    return std::nullopt;
}

} // namespace

std::vector<KeyAction> plan_key_actions(std::span<const KeyboardEvent> events)
{
    std::vector<KeyAction> actions;
    // The high surrogate waiting for its low partner, per direction (press, release).
    std::optional<std::uint16_t> waiting_high[2];

    for (std::size_t i = 0; i < events.size(); ++i) {
        const KeyboardEvent& event = events[i];
        auto kind = is_release(event) ? KeyAction::Kind::Release : KeyAction::Kind::Press;
        if (!is_unicode(event)) {
            actions.push_back({kind, 0, event.virtual_key, 1});
            continue;
        }
        // With D83D down, D83D up, DE00 down, DE00 up, each direction holds its own D83D and the
        // result is a press and a release of U+1F600, each with event_count 2.
        auto& waiting = waiting_high[is_release(event) ? 1 : 0];
        std::uint16_t unit = event.scan;
        if (is_high_surrogate(unit)) {
            auto next = next_unit_same_direction(events, i);
            waiting = next && is_low_surrogate(*next) ? std::optional(unit) : std::nullopt;
            continue;
        }
        if (is_low_surrogate(unit)) {
            if (waiting)
                actions.push_back({kind, combine_surrogates(*waiting, unit), 0, 2});
            waiting.reset();
            continue;
        }
        actions.push_back({kind, unit, 0, 1});
    }
    return actions;
}

} // namespace tide::text_inject
