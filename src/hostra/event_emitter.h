#pragma once

#include "hostra/json.h"

#include <string>

namespace hostra {

// Sends an event to every listener of the page. Callable from any thread; it never
// waits for the main loop, so the audio capture thread can emit freely.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    virtual void emit(const std::string& event, Json payload) = 0;
};

} // namespace hostra
