#pragma once

#include "text_inject/window_system.h"

#include <chrono>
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

// What became of putting the user's content back.
enum class PutBackOutcome {
    Restored,
    // The selection no longer holds what this program wrote there: someone copied
    // meanwhile, and their content stays.
    TakenMeanwhile,
    Failed,
};

// What became of the clipboard this program held when it quits.
enum class HandOverOutcome {
    NothingHeld,
    // The desktop's clipboard manager took a copy of every form.
    TakenByManager,
    // No clipboard manager runs (or it did not answer): the content goes with this program.
    NoManager,
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Every form the selection's owner offers, within the size bound.
    virtual SelectionContent save(Selection selection) = 0;
    // Only the UTF-8 text, and only when it has at most `limit` bytes; a larger one is
    // named in `not_kept`, and given up on as soon as its size shows.
    virtual SelectionContent read_text(Selection selection, std::size_t limit) = 0;
    // Replaces the whole content of the selection by the text. Callable from any thread.
    virtual std::optional<ClipboardWriteFailure> write_text(Selection selection, std::string_view text) = 0;
    // Puts saved content back as it was (its forms, or for empty content no owner at all),
    // but only while the selection still holds what this program last wrote there: a
    // selection someone else has taken meanwhile stays theirs. Any thread.
    virtual PutBackOutcome put_back(Selection selection, const SelectionContent& content) = 0;
    // When the application of the given window last fetched what this program holds in
    // the selection, since it was last written; waits up to `wait` for a first fetch.
    // Other programs' fetches (a clipboard manager's) do not count.
    virtual std::optional<std::chrono::steady_clock::time_point> fetched_by(Selection selection, WindowHandle window,
                                                                           std::chrono::milliseconds wait)
        = 0;
    // At quit: what this program holds in CLIPBOARD goes to the desktop's clipboard
    // manager, so that the user's clipboard outlives the program.
    virtual HandOverOutcome hand_over_to_manager() = 0;
};

} // namespace tide::text_inject
