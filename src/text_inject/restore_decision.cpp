/*
 * Decides from three time points alone and keeps no state between calls.
 */
#include "text_inject/restore_decision.h"

#include <algorithm>

namespace tide::text_inject {

RestoreStep decide_restore(steady_clock::time_point now, steady_clock::time_point pasted_at,
                           std::optional<steady_clock::time_point> fetched_at)
{
    if (fetched_at) {
        // The later bound wins: a fetch 300 ms after the paste is due at 2000 ms, one at 1800 ms
        // is due at 2300 ms. A known fetch is judged here first, so the fetch limit no longer
        // applies to it.
        auto due = std::max(pasted_at + RestoreTiming::earliest, *fetched_at + RestoreTiming::after_fetch);
        if (now >= due)
            return {RestoreStep::Kind::RestoreNow, {}};
        return {RestoreStep::Kind::WaitUntil, due};
    }
    auto limit = pasted_at + RestoreTiming::fetch_limit;
    if (now >= limit)
        return {RestoreStep::Kind::LeaveTextOnClipboard, {}};
    // Nothing fetched yet: look again soon, but not before the earliest restore.
    return {RestoreStep::Kind::WaitUntil,
            std::min(limit, std::max(now + RestoreTiming::poll, pasted_at + RestoreTiming::earliest))};
}

} // namespace tide::text_inject
