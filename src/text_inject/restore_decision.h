#pragma once

#include <chrono>
#include <optional>

namespace tide::text_inject {

using std::chrono::steady_clock;

// When the user's clipboard may go back after a paste: not before the target fetched
// the pasted text (an application may fetch it seconds after the keys, through a
// remote-desktop link or while busy), and then not before a margin for the rest of its
// requests. A target that never fetches it did not paste it: the text then stays on the
// clipboard for the user.
struct RestoreTiming {
    static constexpr std::chrono::milliseconds earliest {2000};
    static constexpr std::chrono::milliseconds after_fetch {500};
    static constexpr std::chrono::milliseconds fetch_limit {10000};
    // Between looks while no fetch has come.
    static constexpr std::chrono::milliseconds poll {250};
};

struct RestoreStep {
    enum class Kind { RestoreNow, WaitUntil, LeaveTextOnClipboard } kind = Kind::RestoreNow;
    steady_clock::time_point until {};

    bool operator==(const RestoreStep&) const = default;
};

RestoreStep decide_restore(steady_clock::time_point now, steady_clock::time_point pasted_at,
                           std::optional<steady_clock::time_point> fetched_at);

} // namespace tide::text_inject
