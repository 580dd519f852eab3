#pragma once

#include "hostra/result.h"

#include <string>

namespace hostra {

// Reads the text the user copied (the CLIPBOARD selection, not the primary one).
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    // Fails when the clipboard is empty or holds something other than text.
    virtual Result<std::string> read_text() = 0;
};

} // namespace hostra
