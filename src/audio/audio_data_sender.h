#pragma once

#include "hostra/event_emitter.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tide::audio {

// Hands the page the microphone's 16,000 Hz PCM as "audio-data". While the overlay is on
// screen every block goes at once: the live transcript follows the voice. While it is not,
// nobody reads that transcript, and each event wakes three processes (this one, the web
// process and its network process) for a few milliseconds of CPU: the PCM then goes in
// batches of a second. Nothing waits longer than that: the batch goes with the first block
// after the overlay is back, and what is held when the stream ends goes with its rest.
//
// Used by one stream's capture thread, then, once its callbacks have ended, by the thread
// that released it.
class AudioDataSender {
public:
    static constexpr std::size_t unseen_batch_samples = 16000;

    // `on_screen` tells whether the overlay is on screen; without one it always counts as on
    // screen.
    explicit AudioDataSender(std::shared_ptr<const std::atomic<bool>> on_screen);

    bool overlay_on_screen() const;
    // Sends `pcm`, after whatever is held, or holds it while the overlay is not on screen
    // and the batch is short of a second. Whether it was sent: false while it is held, and
    // when the event could not be sent (logged; that audio is gone).
    bool send(std::span<const float> pcm, bool on_screen, hostra::EventEmitter& events);
    // Sends whatever is held.
    void flush(hostra::EventEmitter& events);

private:
    bool emit(std::span<const float> pcm, hostra::EventEmitter& events);

    std::shared_ptr<const std::atomic<bool>> m_on_screen;
    std::vector<float> m_held;
};

} // namespace tide::audio
