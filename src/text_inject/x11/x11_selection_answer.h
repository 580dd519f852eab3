#pragma once

#include "hostra/services/x11/x11_connection.h"

#include <optional>
#include <string>
#include <vector>

namespace tide::text_inject::x11 {

// The atoms of the selection protocol, interned once per connection.
struct SelectionAtoms {
    static SelectionAtoms intern(const hostra::X11Connection& connection);

    Atom clipboard = None;
    Atom primary = None;
    Atom targets = None;
    Atom timestamp = None;
    Atom multiple = None;
    Atom incr = None;
    Atom utf8_string = None;
    Atom text = None;
    Atom text_plain_utf8 = None;
    Atom password_manager_hint = None;
    // Properties of our own window: where transfers land and how we learn the time.
    Atom transfer = None;
    Atom time_probe = None;
};

// One form of what this program holds in a selection, as it is served.
struct OwnedForm {
    Atom target = None;
    Atom type = None;
    int format = 8;
    // Items as Xlib passes them: bytes, shorts, or longs for format 32.
    std::string data;
};

// What this program holds in a selection, and since when.
struct OwnedSelection {
    std::vector<OwnedForm> forms;
    Time since = CurrentTime;
};

// The forms a text is offered in: UTF-8 under its usual names, Latin-1 for programs
// older than UTF-8, and the hint that keeps it out of clipboard managers' histories.
std::vector<OwnedForm> text_forms(const SelectionAtoms& atoms, std::string_view text);

// Answers another program's request for a selection this program holds (`owned` is
// what it holds in the selection asked for, if anything): the list of targets, the
// ownership time, or one of the forms held; anything else is refused.
void answer_selection_request(Display* display, const SelectionAtoms& atoms, const XSelectionRequestEvent& request,
                              const std::optional<OwnedSelection>& owned);

} // namespace tide::text_inject::x11
