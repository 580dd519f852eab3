#pragma once

#include "audio/audio_data_sender.h"
#include "audio/capture_blocks.h"
#include "audio/capture_counters.h"
#include "audio/resampler_state.h"
#include "hostra/app_handle.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tide::audio {

// What a stream's data callback works with, fixed when the stream is built. The callback
// shares it with the capture state, which takes the stream's last, short block once the
// stream has ended.
struct CallbackContext {
    hostra::AppHandle* app = nullptr;
    unsigned channels = 0;
    std::shared_ptr<ResamplerState> resampler; // none when the device runs at 16,000 Hz
    CaptureCounters* counters = nullptr;
    // Touched by the capture thread only while the stream runs.
    std::shared_ptr<CaptureBlocks> blocks;
    std::shared_ptr<AudioDataSender> sender;
};

constexpr std::uint32_t target_sample_rate = 16000;

void on_f32_samples(const CallbackContext& context, std::span<const float> samples);
// Conditions and sends what waits short of a block. Only once the stream's callbacks have
// ended (its handle released), on the thread that released it.
void send_rest_of_stream(const CallbackContext& context);

// The silence watch on one measured level: a warning on the 15th quiet measurement in a
// row (below -50 dB), and "audio-detected" on the first loud one while it stands.
void watch_silence(float level, CaptureCounters& counters, hostra::EventEmitter& events);

// Everything done with one block of captured audio, on the capture thread: fold to mono,
// measure every fourth block (the level goes to the page only while the overlay is on
// screen), watch for silence, convert to 16,000 Hz and hand the PCM to `sender`. Nothing
// fails outward; returns whether any PCM was sent. A stream keeps its short first blocks
// while its PCM is held, so the first audio goes within a short block of the overlay
// showing.
bool process_audio_chunk(std::span<const float> samples, unsigned channels, ResamplerState* resampler,
                         CaptureCounters& counters, hostra::EventEmitter& events, AudioDataSender& sender);

} // namespace tide::audio
