#pragma once

#include "support/fake_app.h"

#include <ostream>

namespace tide::testing {

// Readable failure messages for expectations on emitted events.
inline void PrintTo(const EmittedEvent& event, std::ostream* out)
{
    *out << event.name << ' ' << hostra::to_compact_text(event.payload);
}

} // namespace tide::testing
