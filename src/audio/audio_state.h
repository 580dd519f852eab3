#pragma once

#include "audio/audio_pipeline.h"
#include "audio/device_layer.h"
#include "audio/resampler_state.h"

#include <memory>
#include <mutex>

namespace tide::audio {

// The capture state the application manages for its whole run, created empty at start.
// Idle: no stream, no resampler. Capturing: the running input stream, and the resampler
// its data callback shares unless the device already runs at 16,000 Hz. Only the main
// thread's commands lock it; the capture thread never does. The lock guards the two
// handles only: a stream is built, started and released outside it.
struct AudioState {
    std::mutex mutex;
    // Holding it keeps capture running; releasing it ends the stream's callbacks.
    std::unique_ptr<InputStream> stream;
    std::shared_ptr<ResamplerState> resampler;
    // What the running stream's callback works with, for the audio it has not yet sent
    // when the stream ends.
    std::shared_ptr<const CallbackContext> callback_context;
};

} // namespace tide::audio
