#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard.h"

#include <string>
#include <string_view>

namespace tide::text_inject {

// The user's clipboard text saved before a paste (possibly empty), or why it could not
// be read. The pending restore owns it.
using ClipboardBackup = hostra::Result<std::string>;

ClipboardBackup backup_clipboard_text(Clipboard& clipboard);
hostra::Result<void> set_clipboard_text(Clipboard& clipboard, std::string_view text);
// Puts a non-empty backup back on the clipboard; the restore's delay is its caller's.
void restore_clipboard(Clipboard& clipboard, ClipboardBackup backup);

} // namespace tide::text_inject
