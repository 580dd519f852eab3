#pragma once

#include "hostra/result.h"
#include "text_inject/support/child_process.h"

#include <array>
#include <cstdint>
#include <string>

namespace tide::testing {

// The test program's text-entry window, as the application a user dictates into.
class TextEntryWindow {
public:
    static hostra::Result<TextEntryWindow> open(const std::string& title);

    std::uint64_t id() const { return m_id; }
    // What its text view holds.
    std::string text();
    // Button presses it received: left, middle, right.
    std::array<int, 3> clicks();

private:
    TextEntryWindow(ChildProcess process, std::uint64_t id) : m_process(std::move(process)), m_id(id) { }

    ChildProcess m_process;
    std::uint64_t m_id;
};

// The window the window manager reports active (xdotool's view), 0 for none.
std::uint64_t active_window();

} // namespace tide::testing
