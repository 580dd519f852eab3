#include "audio/audio_pipeline.h"

#include "audio/event_sending.h"
#include "audio/sample_math.h"
#include "hostra/log.h"

namespace tide::audio {

namespace {

// A level every fourth block of 100 ms: about as often as every tenth buffer gave when the
// audio layer delivered 2,048 frames at 48 kHz, and at that pace whatever the sound server's.
constexpr std::uint32_t measuring_interval = 4;
constexpr float quiet_below_db = -50.0f;
// Fifteen measurements in a row, 0.4 s apart: about six seconds of quiet before the warning.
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

bool process_audio_chunk(std::span<const float> samples, unsigned channels, ResamplerState* resampler,
                         CaptureCounters& counters, hostra::EventEmitter& events, AudioDataSender& sender)
{
    std::vector<float> mono = downmix_to_mono(samples, channels);
    bool on_screen = sender.overlay_on_screen();

    // The logarithm and the silence logic run on every fourth block only; the count
    // starts at a measuring one after each stop.
    auto count_before = counters.callback_count.fetch_add(1, std::memory_order_relaxed);
    if (count_before % measuring_interval == 0) {
        float level = level_db(mono);
        // Only the overlay shows the level; the silence watch needs it all the same.
        if (on_screen)
            emit_ignoring_failure(events, "audio-level", level);
        watch_silence(level, counters, events);
    }

    std::vector<float> resampled;
    if (resampler)
        resampled = resampler->convert(mono);
    std::span<const float> output = resampler ? std::span<const float>(resampled) : std::span<const float>(mono);
    if (output.empty())
        return false;
    return sender.send(output, on_screen, events);
}

namespace {

bool process_block(const CallbackContext& context, std::span<const float> block)
{
    return process_audio_chunk(block, context.channels, context.resampler.get(), *context.counters, context.app->events(),
                               *context.sender);
}

} // namespace

void on_f32_samples(const CallbackContext& context, std::span<const float> samples)
{
    context.blocks->add(samples, [&](std::span<const float> block) { return process_block(context, block); });
}

void send_rest_of_stream(const CallbackContext& context)
{
    context.blocks->take_rest([&](std::span<const float> block) { return process_block(context, block); });
    context.sender->flush(context.app->events());
}

} // namespace tide::audio
