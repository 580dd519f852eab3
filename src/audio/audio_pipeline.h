#pragma once

#include "audio/capture_counters.h"
#include "audio/resampler_state.h"
#include "hostra/app_handle.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tide::audio {

// What a stream's data callback works with, fixed when the stream is built and owned by
// the callback.
struct CallbackContext {
    hostra::AppHandle* app = nullptr;
    unsigned channels = 0;
    std::shared_ptr<ResamplerState> resampler; // none when the device runs at 16,000 Hz
    CaptureCounters* counters = nullptr;
};

constexpr std::uint32_t target_sample_rate = 16000;

void on_f32_samples(const CallbackContext& context, std::span<const float> samples);

// The silence watch on one measured level: a warning on the 15th quiet measurement in a
// row (below -50 dB), and "audio-detected" on the first loud one while it stands.
void watch_silence(float level, CaptureCounters& counters, hostra::EventEmitter& events);

// Everything done with one captured buffer, on the capture thread: fold to mono, measure
// every tenth buffer, watch for silence, convert to 16,000 Hz and send the PCM. Nothing
// fails outward.
void process_audio_chunk(std::span<const float> samples, unsigned channels, ResamplerState* resampler,
                         CaptureCounters& counters, hostra::EventEmitter& events);

} // namespace tide::audio
