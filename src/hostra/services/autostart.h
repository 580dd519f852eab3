#pragma once

#include "hostra/result.h"

namespace hostra {

// Starting the program at the user's login. Every call reads or changes the entry on
// disk; nothing is cached, so a change made outside the program is seen at once.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<void> enable() = 0;
    // Succeeds when there was no entry to begin with.
    virtual Result<void> disable() = 0;
    // True when the entry exists and the session would start it.
    virtual Result<bool> is_enabled() = 0;
};

} // namespace hostra
