#pragma once

#include "hostra/services/clipboard_reader.h"

namespace hostra {

// Main thread only. The read waits for the owner's answer inside a nested main loop,
// as GTK's clipboard does; GTK gives up on an owner that never answers.
class GtkClipboardReader final : public ClipboardReader {
public:
    Result<std::string> read_text() override;
};

} // namespace hostra
