#include "audio/pulse/pulse_stream.h"

#include "audio/resampler_state.h"

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/introspect.h>

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <optional>

namespace tide::audio::pulse {

namespace {

// How much audio one buffer holds, about. Each buffer is a wake-up of the event loop and
// an event to the page; about 40 ms keeps that cheap and still brings the first audio to
// the page about a tenth of a second after the start. The sound server hands the buffers
// over in pieces of this size (its "fragment") and sets the source's own latency to match.
constexpr double buffer_seconds = 0.04;

// Whole resampler chunks, so that every buffer completes the same number of them and the
// page gets evenly sized packets.
std::size_t frames_per_buffer(std::uint32_t sample_rate)
{
    const auto chunk = ResamplerState::chunk_size;
    const auto wanted = std::size_t(std::ceil(sample_rate * buffer_seconds));
    return (wanted + chunk - 1) / chunk * chunk;
}

// The source's own channel layout when its channel count is the one asked for, so the
// server passes the channels through rather than remixing them (a microphone array's
// "aux" channels have no place in a stereo layout).
std::optional<pa_channel_map> source_channel_map(PulseConnection& connection, const PulseConnection::Lock& lock,
                                                 pa_context* context, const std::string& source)
{
    struct Lookup {
        PulseConnection* connection;
        std::optional<pa_channel_map> map;
    } lookup {&connection, std::nullopt};
    auto on_info = [](pa_context*, const pa_source_info* info, int end_of_list, void* user_data) {
        auto& found = *static_cast<Lookup*>(user_data);
        if (info && !end_of_list)
            found.map = info->channel_map;
        found.connection->signal();
    };
    if (!connection.complete(lock, pa_context_get_source_info_by_name(context, source.c_str(), on_info, &lookup)))
        return std::nullopt;
    return lookup.map;
}

template <typename Sample, typename Callback>
void deliver(const Callback& callback, const void* data, std::size_t bytes)
{
    callback(std::span(static_cast<const Sample*>(data), bytes / sizeof(Sample)));
}

void on_readable(pa_stream* stream, std::size_t, void* user_data)
{
    auto& callbacks = *static_cast<PulseStream::Callbacks*>(user_data);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole (no data for a stretch the server lost) is skipped.
        if (data) {
            // Nothing may unwind into libpulse's C event loop.
            try {
                if (auto* on_i16 = std::get_if<I16Callback>(&callbacks.on_data))
                    deliver<std::int16_t>(*on_i16, data, bytes);
                else if (auto* on_f32 = std::get_if<F32Callback>(&callbacks.on_data))
                    deliver<float>(*on_f32, data, bytes);
            } catch (const std::exception& error) {
                callbacks.on_error(error.what());
            } catch (...) {
            }
        }
        pa_stream_drop(stream);
    }
}

void on_state_change(pa_stream* stream, void* user_data)
{
    auto& callbacks = *static_cast<PulseStream::Callbacks*>(user_data);
    callbacks.connection->signal();
    // Before it plays, a failure is play()'s to report.
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && callbacks.playing)
        callbacks.on_error(fmt::format("Capture from '{}' ended: {}", callbacks.source,
                                       pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
}

void on_overflow(pa_stream*, void* user_data)
{
    static_cast<PulseStream::Callbacks*>(user_data)->on_error(
        "Input overflow: captured samples were lost before they could be read");
}

} // namespace

hostra::Result<std::unique_ptr<InputStream>> PulseStream::open(PulseConnection& connection, const std::string& source,
                                                               const StreamConfig& config, DataCallback on_data,
                                                               ErrorCallback on_error)
{
    pa_sample_spec spec {};
    spec.format = std::holds_alternative<I16Callback>(on_data) ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
    spec.rate = config.sample_rate;
    spec.channels = std::uint8_t(config.channels);
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return hostra::make_error(
            fmt::format("Invalid stream format: {}Hz, {} channels", config.sample_rate, config.channels));

    auto lock = connection.lock();
    pa_context* context = HOSTRA_TRY(connection.ready_context(lock));
    auto map = source_channel_map(connection, lock, context, source);
    if (!map || map->channels != spec.channels) {
        map.emplace();
        pa_channel_map_init_extend(&*map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    pa_stream* stream = pa_stream_new(context, "Dictation", &spec, &*map);
    if (!stream)
        return hostra::make_error(connection.error_text());

    auto callbacks = std::make_unique<Callbacks>();
    callbacks->connection = &connection;
    callbacks->source = source;
    callbacks->on_data = std::move(on_data);
    callbacks->on_error = std::move(on_error);
    pa_stream_set_state_callback(stream, on_state_change, callbacks.get());
    pa_stream_set_read_callback(stream, on_readable, callbacks.get());
    pa_stream_set_overflow_callback(stream, on_overflow, callbacks.get());

    pa_buffer_attr buffer {};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(-1);
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(frames_per_buffer(spec.rate) * pa_frame_size(&spec));
    return std::unique_ptr<InputStream>(new PulseStream(connection, stream, buffer, std::move(callbacks)));
}

PulseStream::PulseStream(PulseConnection& connection, pa_stream* stream, pa_buffer_attr buffer,
                         std::unique_ptr<Callbacks> callbacks)
    : m_connection(connection)
    , m_stream(stream)
    , m_buffer(buffer)
    , m_callbacks(std::move(callbacks))
{
}

PulseStream::~PulseStream()
{
    auto lock = m_connection.lock();
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
    // Only asks the server to end the stream; nothing is waited for.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

hostra::Result<void> PulseStream::play()
{
    auto lock = m_connection.lock();
    // Bound to this very source: when it goes away the stream fails rather than moving
    // to another microphone the user did not choose.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, m_callbacks->source.c_str(), &m_buffer, flags) < 0)
        return hostra::make_error(m_connection.error_text());
    while (true) {
        pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return hostra::make_error(
                fmt::format("Cannot record from '{}': {}", m_callbacks->source, m_connection.error_text()));
        m_connection.wait(lock);
    }
    m_callbacks->playing = true;
    return {};
}

} // namespace tide::audio::pulse
