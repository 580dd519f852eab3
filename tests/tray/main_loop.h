#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace tide::testing {

// Runs the GTK main loop until the condition holds or the time is up; answers the
// condition. A ticking source wakes the loop so the condition is checked often.
inline bool run_main_loop_until(const std::function<bool()>& condition,
                                std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = condition();
    while (!met && std::chrono::steady_clock::now() < deadline) {
        gtk_main_iteration_do(TRUE);
        met = condition();
    }
    g_source_remove(tick);
    return met;
}

// Lets pending main-loop work run for a moment, for checks that something did not happen.
inline void run_main_loop_for(std::chrono::milliseconds duration)
{
    run_main_loop_until([] { return false; }, duration);
}

} // namespace tide::testing
