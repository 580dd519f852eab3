/*
 * Turns the callback-style insertion call into a plain return value for tests. One overload blocks
 * on a future that another thread may fulfil; the other expects the callback to have run before
 * the call comes back. Both answer with an error rather than hanging or reading an empty result.
 */
#pragma once

#include "text_inject/text_command_bodies.h"
#include "text_inject/text_injector.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>

namespace tide::testing {

// An insertion's result once it came: a typed text's comes from the typing thread.
inline hostra::Result<text_inject::InsertionOutcome> inject_now(text_inject::TextInjector& injector,
                                                               std::string_view text, std::string_view method,
                                                               bool restore_focus = true)
{
    // Shared with the callback, because after a timeout this function is gone while a late answer
    // may still set the promise.
    auto done = std::make_shared<std::promise<hostra::Result<text_inject::InsertionOutcome>>>();
    auto result = done->get_future();
    injector.inject_text(text, method, restore_focus,
                         [done](hostra::Result<text_inject::InsertionOutcome> outcome) {
                             done->set_value(std::move(outcome));
                         });
    // Bounds the wait, since calling get() on an unanswered future would block the test run
    // forever.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return hostra::make_error("the insertion was never answered");
    return result.get();
}

// The same through the command bodies, for an insertion answered before the call returns.
inline hostra::Result<text_inject::InsertionOutcome> inject_now(text_inject::TextCommands& commands,
                                                               const std::string& text, const std::string& method,
                                                               bool restore_focus = true)
{
    // The callback writes to this local by reference, so it must not run after the return.
    std::optional<hostra::Result<text_inject::InsertionOutcome>> answered;
    commands.inject_text(text, method, restore_focus,
                         [&](hostra::Result<text_inject::InsertionOutcome> outcome) { answered = std::move(outcome); });
    if (!answered)
        return hostra::make_error("the insertion was not answered before the call returned");
    return std::move(*answered);
}

} // namespace tide::testing
