/*
 * Fetches the clipboard content within the class's bound and reduces it to its UTF-8 text form.
 * The caller gets either a non-empty text or an error, never an empty success.
 */
#include "text_inject/reply_context_reader.h"

#include "hostra/log.h"
#include "text_inject/clipboard_text.h"

namespace tide::text_inject {

hostra::Result<std::string> ReplyContextReader::read_text()
{
    SelectionContent content = m_clipboard->read_text(Selection::Clipboard, limit);
    if (!content.not_kept.empty()) {
        hostra::log_out("[TextInject] The clipboard text is over 512 KiB: not read for a reply context");
        return hostra::make_error("The clipboard text is too large for a reply context");
    }
    std::string text = text_form(content);
    if (text.empty())
        return hostra::make_error("The clipboard holds no text");
    return text;
}

} // namespace tide::text_inject
