#pragma once

#include <mutex>

namespace tide::audio {

// The capture state the application manages for its whole run: the running input
// stream and the resampler shared with the capture thread. Created empty at start.
struct AudioState {
    std::mutex mutex;
};

} // namespace tide::audio
