/*
 * Times process_audio_chunk on the calling thread with three interchangeable converters, and
 * reports their tone gains beside the speed. run_pipeline builds the converter, wraps it in a
 * ResamplerState and feeds it prebuilt buffers in a cycle; setup and the gain measurements stay
 * outside the timed loop. Emitted payloads go to HandOffEmitter, whose own thread destroys them.
 */
#include "alternative_converters.h"
#include "stopband.h"

#include "audio/audio_pipeline.h"
#include "audio/soxr_converter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <map>
#include <numbers>
#include <random>
#include <string>

namespace tide::audio::bench {
namespace {

constexpr std::uint32_t device_rate = 48000;
constexpr unsigned device_channels = 2;
constexpr std::size_t frames_per_buffer = 480; // 10 ms

// Stands in for the application's emitter, which queues each payload for the main loop:
// the capture thread builds the payload and hands it over, and another thread serialises
// and frees it. Only the capture thread's CPU time is measured.
class HandOffEmitter final : public hostra::EventEmitter {
public:
    HandOffEmitter()
        : m_consumer([this](std::stop_token stop) { consume(stop); })
    {
    }
    ~HandOffEmitter() override
    {
        // Only asks the thread to stop; the join comes when m_consumer is destroyed, before the
        // mutex and queue it uses.
        m_consumer.request_stop();
        m_ready.notify_one();
    }

    void emit(const std::string&, hostra::Json payload) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(payload));
        }
        m_ready.notify_one();
    }

private:
    void consume(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            // Returns with the lock held once there is a payload or a stop request. The whole
            // queue is then swapped out, so the payloads are freed without the lock and emit is
            // not held up.
            m_ready.wait(lock, stop, [&] { return !m_queue.empty(); });
            std::deque<hostra::Json> taken;
            taken.swap(m_queue);
            lock.unlock();
            taken.clear();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<hostra::Json> m_queue;
    // Must stay the last member: its thread uses the others at once, so they must be built before
    // it and outlive it.
    std::jthread m_consumer;
};

// One second of stereo input that keeps a converter busy: a voice-band tone under noise.
std::vector<std::vector<float>> test_buffers()
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<std::vector<float>> buffers(device_rate / frames_per_buffer);
    // Runs on across buffers to keep the tone's phase continuous. The 100 buffers hold 440 whole
    // cycles, so wrapping to the first one adds no jump to the tone either.
    std::size_t n = 0;
    for (auto& buffer : buffers) {
        buffer.resize(frames_per_buffer * device_channels);
        for (std::size_t frame = 0; frame < frames_per_buffer; ++frame, ++n) {
            float tone = float(0.3 * std::sin(2 * std::numbers::pi * 440.0 * double(n) / device_rate));
            buffer[2 * frame] = tone + noise(random);
            buffer[2 * frame + 1] = tone + noise(random);
        }
    }
    return buffers;
}

struct Quality {
    double passband_db;
    double stopband_db;
};

// Measured once per converter and shown beside its speed.
const Quality& quality_of(const std::string& name, const ConverterFactory& factory)
{
    static std::map<std::string, Quality> measured;
    auto found = measured.find(name);
    // Checked first because the arguments of emplace would run both measurements even for a known
    // name. Map nodes do not move, so the returned reference stays valid.
    if (found == measured.end())
        found = measured.emplace(name, Quality {tone_gain_db(factory, 1000.0), tone_gain_db(factory, 10000.0)}).first;
    return found->second;
}

void run_pipeline(benchmark::State& state, const std::string& name, const ConverterFactory& factory)
{
    auto converter = factory({device_rate, target_sample_rate, ResamplerState::chunk_size, 1});
    if (!converter) {
        // SkipWithError does not leave the function, so the return must keep the failed result
        // from being dereferenced.
        state.SkipWithError(converter.error().c_str());
        return;
    }
    ResamplerState resampler(std::move(*converter));
    CaptureCounters counters;
    HandOffEmitter events;
    AudioDataSender sender(nullptr);
    auto buffers = test_buffers();

    std::size_t next = 0;
    for (auto _ : state) {
        process_audio_chunk(buffers[next], device_channels, &resampler, counters, events, sender);
        next = (next + 1) % buffers.size();
    }

    // 480 / 48,000 is 0.01 s, so 1,000 iterations done in 0.05 s of CPU time show as 200.
    const double seconds_per_buffer = double(frames_per_buffer) / device_rate;
    // Seconds of audio per second of CPU time on this one thread.
    state.counters["x_realtime"]
        = benchmark::Counter(double(state.iterations()) * seconds_per_buffer, benchmark::Counter::kIsRate);
    const auto& quality = quality_of(name, factory);
    state.counters["passband_1k_dB"] = quality.passband_db;
    state.counters["stopband_10k_dB"] = quality.stopband_db;
}

// Each string is quality_of's cache key, so two converters must not share one.
BENCHMARK_CAPTURE(run_pipeline, soxr, std::string("soxr"), ConverterFactory(SoxrConverter::create));
BENCHMARK_CAPTURE(run_pipeline, libsamplerate_best_sinc, std::string("libsamplerate"),
                  ConverterFactory(create_libsamplerate_converter));
BENCHMARK_CAPTURE(run_pipeline, speexdsp_quality_10, std::string("speexdsp"), ConverterFactory(create_speex_converter));

} // namespace
} // namespace tide::audio::bench

BENCHMARK_MAIN();
