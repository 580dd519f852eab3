#include "text_inject/clipboard_text.h"

#include "hostra/log.h"
#include "text_inject/unicode_text.h"

#include <fmt/format.h>

namespace tide::text_inject {

ClipboardBackup backup_clipboard_text(Clipboard& clipboard)
{
    auto content = clipboard.read_text();
    if (content.status == ClipboardReadStatus::Unavailable)
        return hostra::make_error("Failed to open clipboard for backup");

    std::string text;
    if (content.status == ClipboardReadStatus::Text) {
        // Text ends at its first NUL, as the clipboard's text form does; bytes that are
        // not UTF-8 become U+FFFD so the restore writes back well-formed text.
        std::string_view raw = content.text;
        raw = raw.substr(0, raw.find('\0'));
        text = encode_utf8(decode_utf8(raw));
    }
    hostra::log_out(fmt::format("[TextInject] Backed up clipboard ({} chars)", count_characters(text)));
    return text;
}

hostra::Result<void> set_clipboard_text(Clipboard& clipboard, std::string_view text)
{
    auto failure = clipboard.write_text(text);
    if (!failure)
        return {};
    switch (*failure) {
    case ClipboardWriteFailure::CannotOpen:
        return hostra::make_error("Failed to open clipboard");
    case ClipboardWriteFailure::CannotAllocate:
        return hostra::make_error("GlobalAlloc failed");
    case ClipboardWriteFailure::NotAccepted:
        break;
    }
    return hostra::make_error("SetClipboardData failed");
}

void restore_clipboard(Clipboard& clipboard, ClipboardBackup backup)
{
    if (!backup || backup->empty())
        return;
    // A failed write is not reported: there is nobody left to tell.
    (void)set_clipboard_text(clipboard, *backup);
    hostra::log_out("[TextInject] Restored original clipboard");
}

} // namespace tide::text_inject
