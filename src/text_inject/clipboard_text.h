#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard.h"
#include "text_inject/sleeper.h"

#include <string>
#include <string_view>

namespace tide::text_inject {

// The user's clipboard text saved before a paste (possibly empty), or why it could not
// be read. The restore thread owns it.
using ClipboardBackup = hostra::Result<std::string>;

ClipboardBackup backup_clipboard_text(Clipboard& clipboard);
hostra::Result<void> set_clipboard_text(Clipboard& clipboard, std::string_view text);
// Body of the restore thread: after 2 s puts a non-empty backup back on the clipboard.
void restore_clipboard_later(Clipboard& clipboard, Sleeper& sleeper, ClipboardBackup backup);

} // namespace tide::text_inject
