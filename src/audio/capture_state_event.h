#pragma once

#include "audio/sound_server.h"
#include "hostra/event_emitter.h"

#include <optional>
#include <string_view>

namespace tide::audio {

// "audio-capture-state": {"state": "opening" | "streaming" | "lost" | "closed", "message":
// what the user should read about a loss, or null}. From any thread; a failed emit is ignored.
void emit_capture_state(hostra::EventEmitter& events, CaptureState state,
                        std::optional<std::string_view> message = std::nullopt);

} // namespace tide::audio
