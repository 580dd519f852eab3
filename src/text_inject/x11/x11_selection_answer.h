#pragma once

#include "text_inject/x11/x11_connection.h"

#include <optional>
#include <string>

namespace tide::text_inject::x11 {

// The atoms of the CLIPBOARD selection protocol, interned once per connection.
struct SelectionAtoms {
    static SelectionAtoms intern(const X11Connection& connection);

    Atom clipboard = None;
    Atom targets = None;
    Atom timestamp = None;
    Atom incr = None;
    Atom utf8_string = None;
    Atom text = None;
    Atom text_plain_utf8 = None;
    // Properties of our own window: where transfers land and how we learn the time.
    Atom transfer = None;
    Atom time_probe = None;
};

// The text this program holds on the clipboard, and since when.
struct OwnedSelection {
    std::string text;
    Time since = CurrentTime;
};

// Answers another program's request for the selection: the list of targets, the
// ownership time, or the text as UTF-8 or Latin-1; anything else is refused.
void answer_selection_request(Display* display, const SelectionAtoms& atoms, const XSelectionRequestEvent& request,
                              const std::optional<OwnedSelection>& owned);

} // namespace tide::text_inject::x11
