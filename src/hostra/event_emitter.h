#pragma once

#include "hostra/json.h"

#include <string>
#include <utility>

namespace hostra {

// Sends an event to every listener of the page. Callable from any thread; it never
// waits for the main loop, so the audio capture thread can emit freely.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    virtual void emit(const std::string& event, Json payload) = 0;

    // Like emit, for an event the page must not miss while it is still loading: when no
    // listener of that name exists yet, the event is kept and delivered once the first one
    // registers. An emitter that keeps no listeners of its own sends it as emit does.
    virtual void emit_held(const std::string& event, Json payload) { emit(event, std::move(payload)); }
};

} // namespace hostra
