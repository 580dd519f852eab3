/*
 * Turns a capture state and an optional text into one JSON event.
 */
#include "audio/capture_state_event.h"

#include "audio/event_sending.h"

namespace tide::audio {

namespace {

const char* state_name(CaptureState state)
{
    switch (state) {
    case CaptureState::opening: return "opening";
    case CaptureState::streaming: return "streaming";
    case CaptureState::lost: return "lost";
    case CaptureState::closed: return "closed";
    }
    // A value without a case above is reported as a loss.
    return "lost";
}

} // namespace

void emit_capture_state(hostra::EventEmitter& events, CaptureState state, std::optional<std::string_view> message)
{
    // The message key exists from the start, so listeners find null, not a missing key, when no
    // text is given.
    hostra::Json payload {{"state", state_name(state)}, {"message", nullptr}};
    if (message)
        payload["message"] = std::string(*message);
    emit_ignoring_failure(events, "audio-capture-state", std::move(payload));
}

} // namespace tide::audio
