#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard.h"

#include <string>
#include <string_view>

namespace tide::text_inject {

// A selection as the user had it before a paste, every form of it; the pending restore
// owns it.
using ClipboardBackup = SelectionContent;

ClipboardBackup backup_selection(Clipboard& clipboard, Selection selection);
hostra::Result<void> set_clipboard_text(Clipboard& clipboard, Selection selection, std::string_view text);
// Puts a backup back, an empty selection included; one that could not be read leaves
// the selection alone. The restore's delay is its caller's.
void restore_selection(Clipboard& clipboard, Selection selection, const ClipboardBackup& backup);

// The content's text form as UTF-8 (empty when it has none), for counting.
std::string text_form(const SelectionContent& content);

} // namespace tide::text_inject
