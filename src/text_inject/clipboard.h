#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tide::text_inject {

enum class ClipboardReadStatus {
    // The clipboard could not be reached at all.
    Unavailable,
    // The clipboard holds nothing, or nothing in text form.
    NoText,
    Text,
};

struct ClipboardRead {
    ClipboardReadStatus status = ClipboardReadStatus::NoText;
    // The text as the clipboard gave it (meant as UTF-8, not checked); set for Text only.
    std::string text;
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
    virtual ClipboardRead read_text() = 0;
    // Replaces the whole clipboard content by the text. Callable from any thread.
    virtual std::optional<ClipboardWriteFailure> write_text(std::string_view text) = 0;
};

} // namespace tide::text_inject
