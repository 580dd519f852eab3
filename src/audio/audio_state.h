#pragma once

#include "audio/audio_pipeline.h"
#include "audio/sound_server.h"

#include <memory>
#include <mutex>

namespace tide::audio {

// The capture state the application manages for its whole run, created empty at start.
// Idle: no capture. Otherwise the capture the last start opened, whatever its state
// (opening, streaming or lost), until a stop releases it; the resampler its data callback
// uses lives with that callback. Only the main thread's commands lock it; the server's
// thread never does. A capture is opened and released outside the lock.
struct AudioState {
    std::mutex mutex;
    // Holding it keeps capture running; releasing it ends its callbacks.
    std::unique_ptr<Capture> capture;
    // What the capture's callback works with, for the audio it has not yet sent when the
    // capture ends.
    std::shared_ptr<const CallbackContext> callback_context;
};

} // namespace tide::audio
