#pragma once

#include "hostra/event_emitter.h"
#include "hostra/result.h"

#include <exception>
#include <string>

namespace tide::audio {

// The emitter reports no failure of its own; whatever it throws is its failure, and must
// not unwind into the audio layer's capture thread.
inline hostra::Result<void> try_emit(hostra::EventEmitter& events, const std::string& event, hostra::Json payload)
{
    try {
        events.emit(event, std::move(payload));
    } catch (const std::exception& error) {
        return hostra::make_error(error.what());
    }
    return {};
}

inline void emit_ignoring_failure(hostra::EventEmitter& events, const std::string& event, hostra::Json payload)
{
    (void)try_emit(events, event, std::move(payload));
}

} // namespace tide::audio
