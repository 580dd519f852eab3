#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tide::text_inject {

// The two selections a paste uses: CLIPBOARD, and PRIMARY for the applications that
// paste the latter (the text last selected).
enum class Selection { Clipboard, Primary };

// One form of a selection's content as its owner handed it over: the target it was
// asked for ("UTF8_STRING", "image/png", "text/uri-list"...), the type and item format
// (8, 16 or 32 bits) the owner gave it, and its bytes as the desktop delivers them.
struct SelectionForm {
    std::string target;
    std::string type;
    int format = 8;
    std::string data;

    bool operator==(const SelectionForm&) const = default;
};

// Everything a selection held at one moment.
struct SelectionContent {
    enum class State {
        // Nobody held the selection.
        Empty,
        Held,
        // The selection could not be read at all (no display, an owner that never answered).
        Unreachable,
    };
    State state = State::Empty;
    std::vector<SelectionForm> forms;
    // Forms the owner offered that were not kept, each named with the reason, e.g.
    // "image/bmp (over 16 MiB)".
    std::vector<std::string> not_kept;
    // Held by this program itself: the text of an earlier paste, or a restore.
    bool ours = false;
};

// Why a clipboard write failed; the injection code turns each into its error text.
enum class ClipboardWriteFailure {
    CannotOpen,
    CannotAllocate,
    NotAccepted,
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Every form the selection's owner offers, within the size bound.
    virtual SelectionContent save(Selection selection) = 0;
    // Replaces the whole content of the selection by the text. Callable from any thread.
    virtual std::optional<ClipboardWriteFailure> write_text(Selection selection, std::string_view text) = 0;
    // Puts saved content back as it was: its forms, or for empty content no owner at all
    // (a selection someone else has taken meanwhile stays theirs then). Any thread.
    virtual std::optional<ClipboardWriteFailure> put_back(Selection selection, const SelectionContent& content) = 0;
};

} // namespace tide::text_inject
