/*
 * Saves a selection, replaces it with text and later puts the saved content back, logging what
 * happened on the way. The caller carries the backup from the first step to the last and must name
 * the same selection in each. Nothing is stored here between calls. The log gets character counts
 * and the names of dropped forms, not the text itself.
 */
#include "text_inject/clipboard_text.h"

#include "hostra/log.h"
#include "text_inject/unicode_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tide::text_inject {

namespace {

std::string_view selection_name(Selection selection)
{
    return selection == Selection::Primary ? "primary selection" : "clipboard";
}

// The result points into `content.forms`, so it is valid only while that content lives unchanged.
// Null when the target is absent; the first match wins.
const SelectionForm* form_for(const SelectionContent& content, std::string_view target)
{
    auto found = std::find_if(content.forms.begin(), content.forms.end(),
                              [&](const SelectionForm& form) { return form.target == target; });
    return found == content.forms.end() ? nullptr : &*found;
}

} // namespace

// Prefers the forms that are already UTF-8 and converts STRING only when neither exists. Content
// without any of the three, such as an image, gives an empty string, just as empty text does.
std::string text_form(const SelectionContent& content)
{
    for (std::string_view target : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
        if (const SelectionForm* form = form_for(content, target))
            return form->data;
    }
    // STRING is Latin-1.
    if (const SelectionForm* form = form_for(content, "STRING")) {
        // Where char is signed, the byte 0xE9 (é) widens to 0xFFFFFFE9; the mask below brings it
        // back to U+00E9, which encodes as the bytes C3 A9.
        std::u32string characters(form->data.begin(), form->data.end());
        for (char32_t& character : characters)
            character &= 0xFF;
        return encode_utf8(characters);
    }
    return {};
}

// An unreachable selection is returned without a log line, its state kept so that
// restore_selection() knows to leave the selection alone.
ClipboardBackup backup_selection(Clipboard& clipboard, Selection selection)
{
    ClipboardBackup backup = clipboard.save(selection);
    if (backup.state == SelectionContent::State::Unreachable)
        return backup;
    // Counts characters, not bytes, of the text form only: a copied image is logged as 0 chars.
    hostra::log_out(fmt::format("[TextInject] Backed up {} ({} chars)", selection_name(selection),
                                count_characters(text_form(backup))));
    if (!backup.not_kept.empty()) {
        hostra::log_out(fmt::format("[TextInject] Not kept from the {}, the rest comes back: {}",
                                    selection_name(selection), fmt::join(backup.not_kept, ", ")));
    }
    return backup;
}

hostra::Result<void> set_clipboard_text(Clipboard& clipboard, Selection selection, std::string_view text)
{
    auto failure = clipboard.write_text(selection, text);
    if (!failure)
        return {};
    switch (*failure) {
    case ClipboardWriteFailure::CannotOpen:
        return hostra::make_error("Failed to open clipboard");
    case ClipboardWriteFailure::CannotAllocate:
        return hostra::make_error("GlobalAlloc failed");
    // Leaves the switch for the error at the end, which also catches any value not listed.
    case ClipboardWriteFailure::NotAccepted:
        break;
    }
    return hostra::make_error("SetClipboardData failed");
}

// Puts content back only when the backup says something definite: forms that were kept, or a
// selection known to have been empty. The clipboard itself decides whether the selection is still
// this program's to replace.
void restore_selection(Clipboard& clipboard, Selection selection, const ClipboardBackup& backup)
{
    // Nothing known of what was there: the dictated text stays rather than a guess.
    if (backup.state == SelectionContent::State::Unreachable)
        return;
    // Every form was too large to keep: an empty selection would be no better than the
    // dictated text.
    if (backup.state == SelectionContent::State::Held && backup.forms.empty() && !backup.not_kept.empty()) {
        hostra::log_out(fmt::format("[TextInject] Original {} not put back, nothing of it was kept: {}",
                                    selection_name(selection), fmt::join(backup.not_kept, ", ")));
        return;
    }
    // A failed write is not reported: there is nobody left to tell.
    switch (clipboard.put_back(selection, backup)) {
    case PutBackOutcome::TakenMeanwhile:
        hostra::log_out(fmt::format("[TextInject] The {} changed since the paste: the new content stays, the "
                                    "original is not put back",
                                    selection_name(selection)));
        return;
    case PutBackOutcome::Restored:
    case PutBackOutcome::Failed:
        break;
    }
    hostra::log_out(fmt::format("[TextInject] Restored original {}{}", selection_name(selection),
                                backup.state == SelectionContent::State::Empty ? " (empty)" : ""));
    // Reached with dropped forms when others were kept, for example text kept and a large image
    // not; the log then names what is missing.
    if (!backup.not_kept.empty()) {
        hostra::log_out(fmt::format("[TextInject] Not put back in the {}: {}", selection_name(selection),
                                    fmt::join(backup.not_kept, ", ")));
    }
}

} // namespace tide::text_inject
