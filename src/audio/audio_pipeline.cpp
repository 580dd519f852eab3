#include "audio/audio_pipeline.h"

#include "audio/event_sending.h"
#include "audio/sample_math.h"
#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::audio {

namespace {

constexpr std::uint32_t measuring_interval = 10;
constexpr float quiet_below_db = -50.0f;
// Measurements come every tenth buffer, so this many in a row is a few seconds of quiet.
constexpr std::uint32_t quiet_measurements_before_warning = 15;

} // namespace

void watch_silence(float level, CaptureCounters& counters, hostra::EventEmitter& events)
{
    if (level < quiet_below_db) {
        auto quiet_before = counters.silence_count.fetch_add(1, std::memory_order_relaxed);
        if (quiet_before == quiet_measurements_before_warning - 1
            && !counters.silence_warned.load(std::memory_order_relaxed)) {
            hostra::log_out("[Audio] Warning: Microphone appears to be silent. Check if mic is muted or wrong device "
                            "selected.");
            emit_ignoring_failure(events, "audio-silence-warning", nullptr);
            counters.silence_warned.store(true, std::memory_order_relaxed);
        }
        return;
    }
    counters.silence_count.store(0, std::memory_order_relaxed);
    if (counters.silence_warned.load(std::memory_order_relaxed)) {
        hostra::log_out("[Audio] Audio detected, clearing silence warning");
        emit_ignoring_failure(events, "audio-detected", nullptr);
        counters.silence_warned.store(false, std::memory_order_relaxed);
    }
}

void process_audio_chunk(std::span<const float> samples, unsigned channels, ResamplerState* resampler,
                         CaptureCounters& counters, hostra::EventEmitter& events)
{
    std::vector<float> mono = downmix_to_mono(samples, channels);

    // The logarithm and the silence logic run on every tenth buffer only; the count
    // starts at a measuring one after each stop.
    auto count_before = counters.callback_count.fetch_add(1, std::memory_order_relaxed);
    if (count_before % measuring_interval == 0) {
        float level = level_db(mono);
        emit_ignoring_failure(events, "audio-level", level);
        watch_silence(level, counters, events);
    }

    std::vector<float> resampled;
    if (resampler)
        resampled = resampler->convert(mono);
    std::span<const float> output = resampler ? std::span<const float>(resampled) : std::span<const float>(mono);
    if (output.empty())
        return;

    if (auto sent = try_emit(events, "audio-data", pcm16_le_payload(output)); !sent)
        hostra::log_err(fmt::format("[Audio] Failed to emit audio data: {}", sent.error()));
}

void on_f32_samples(const CallbackContext& context, std::span<const float> samples)
{
    process_audio_chunk(samples, context.channels, context.resampler.get(), *context.counters,
                        context.app->events());
}

} // namespace tide::audio
