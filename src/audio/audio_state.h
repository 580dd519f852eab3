#pragma once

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
    std::unique_ptr<Capture> capture;
};

} // namespace tide::audio
