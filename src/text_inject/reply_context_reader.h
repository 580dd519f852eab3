#pragma once

#include "hostra/services/clipboard_reader.h"
#include "text_inject/clipboard.h"

#include <memory>

namespace tide::text_inject {

// The clipboard text the page reads for a reply context, up to a bound: an e-mail to
// reply to is a few kilobytes, and a clipboard of tens of megabytes (a log, a data dump)
// would take seconds to fetch and to hand to the page for nothing.
class ReplyContextReader final : public hostra::ClipboardReader {
public:
    explicit ReplyContextReader(std::shared_ptr<Clipboard> clipboard) : m_clipboard(std::move(clipboard)) { }
    hostra::Result<std::string> read_text() override;

    static constexpr std::size_t limit = 512u << 10;

private:
    std::shared_ptr<Clipboard> m_clipboard;
};

} // namespace tide::text_inject
