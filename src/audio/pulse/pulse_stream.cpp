#include "audio/pulse/pulse_stream.h"

#include "audio/resampler_state.h"
#include "hostra/log.h"

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/timeval.h>

#include <fmt/format.h>

#include <cmath>
#include <exception>

namespace tide::audio::pulse {

namespace {

// The latency asked of the source, and the largest piece the server hands over at once.
// It is no pace: PulseAudio passes on whatever the source pushed as soon as it has it (a
// sink's monitor, say, in pieces of a few frames to 10 ms, hundreds of times a second
// while anything plays), so the capture gathers pieces into blocks itself. What it does
// set is how long the server may hold audio before it comes over: audio still held there
// when a capture stops is never delivered, so it stays short, to keep the last words.
constexpr double buffer_seconds = 0.04;

// How long the server may take to set a stream up. A healthy server needs milliseconds,
// a loaded machine a few hundred; a server that has not answered by then is hung or
// suspended, and the user hears so instead of waiting out libpulse's 30 s reply timeout.
constexpr pa_usec_t open_bound = 3 * PA_USEC_PER_SEC;

// Whole resampler chunks, so that every buffer completes the same number of them and the
// page gets evenly sized packets.
std::size_t frames_per_buffer(std::uint32_t sample_rate)
{
    const auto chunk = ResamplerState::chunk_size;
    const auto wanted = std::size_t(std::ceil(sample_rate * buffer_seconds));
    return (wanted + chunk - 1) / chunk * chunk;
}

void end_open_deadline(PulseStream::Callbacks& callbacks)
{
    if (callbacks.open_deadline) {
        callbacks.connection->api()->time_free(callbacks.open_deadline);
        callbacks.open_deadline = nullptr;
    }
}

// Once per capture: a lost capture stays lost.
void change_state(PulseStream::Callbacks& callbacks, CaptureChange change)
{
    if (callbacks.state == CaptureState::lost)
        return;
    callbacks.state = change.state;
    try {
        callbacks.on_change(change);
    } catch (...) {
        // Nothing may unwind into libpulse's C event loop.
    }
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
                callbacks.on_samples(std::span(static_cast<const float*>(data), bytes / sizeof(float)));
            } catch (const std::exception& error) {
                hostra::log_err(fmt::format("[Audio] Stream error: {}", error.what()));
            } catch (...) {
            }
        }
        pa_stream_drop(stream);
    }
}

void on_state_change(pa_stream* stream, void* user_data)
{
    auto& callbacks = *static_cast<PulseStream::Callbacks*>(user_data);
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        end_open_deadline(callbacks);
        change_state(callbacks, CaptureChange {.state = CaptureState::streaming});
        return;
    }
    if (PA_STREAM_IS_GOOD(state) || state == PA_STREAM_UNCONNECTED)
        return;
    end_open_deadline(callbacks);
    pa_context* context = pa_stream_get_context(stream);
    const bool server_ended = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    CaptureLoss loss = server_ended ? CaptureLoss::server_gone
        : callbacks.state == CaptureState::streaming ? CaptureLoss::source_gone
                                                     : CaptureLoss::refused;
    change_state(callbacks, CaptureChange {
                                .state = CaptureState::lost,
                                .loss = loss,
                                .detail = pa_strerror(pa_context_errno(context)),
                            });
}

void on_open_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user_data)
{
    auto& callbacks = *static_cast<PulseStream::Callbacks*>(user_data);
    end_open_deadline(callbacks);
    change_state(callbacks, CaptureChange {
                                .state = CaptureState::lost,
                                .loss = CaptureLoss::server_not_responding,
                                .detail = "no answer from the sound server",
                            });
    // Every other request on the connection would hang as well.
    callbacks.connection->give_up_unresponsive();
}

// For a stream released before the server set it up: it is ended once the server has.
void end_when_set_up(pa_stream* stream, void*)
{
    if (pa_stream_get_state(stream) == PA_STREAM_READY)
        pa_stream_disconnect(stream);
}

void on_overflow(pa_stream*, void*)
{
    hostra::log_err("[Audio] Stream error: Input overflow: captured samples were lost before they could be read");
}

} // namespace

hostra::Result<std::unique_ptr<Capture>> PulseStream::open(PulseConnection& connection, const std::string& source,
                                                           InputFormat format, SamplesCallback on_samples,
                                                           CaptureChangeCallback on_change)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = format.sample_rate;
    spec.channels = std::uint8_t(format.channels);
    if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return hostra::make_error(
            fmt::format("Invalid stream format: {}Hz, {} channels", format.sample_rate, format.channels));

    auto lock = connection.lock();
    pa_context* context = connection.ready_context(lock);
    if (!context)
        return hostra::make_error("Not connected to the sound server");
    // The source's own channel layout when its channel count is the one asked for, so the
    // server passes the channels through rather than remixing them (a microphone array's
    // "aux" channels have no place in a stereo layout).
    pa_channel_map map {};
    if (const auto* own = connection.channel_map(lock, source); own && own->channels == spec.channels)
        map = *own;
    else
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(context, "Dictation", &spec, &map);
    if (!stream)
        return hostra::make_error(connection.error_text());

    auto callbacks = std::make_unique<Callbacks>();
    callbacks->connection = &connection;
    callbacks->source = source;
    callbacks->on_samples = std::move(on_samples);
    callbacks->on_change = std::move(on_change);
    pa_stream_set_state_callback(stream, on_state_change, callbacks.get());
    pa_stream_set_read_callback(stream, on_readable, callbacks.get());
    pa_stream_set_overflow_callback(stream, on_overflow, callbacks.get());

    pa_buffer_attr buffer {};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(-1);
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(frames_per_buffer(spec.rate) * pa_frame_size(&spec));
    // Bound to this very source: when it goes away the stream fails rather than moving
    // to another microphone the user did not choose.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    std::unique_ptr<PulseStream> capture(new PulseStream(connection, stream, std::move(callbacks)));
    if (pa_stream_connect_record(stream, source.c_str(), &buffer, flags) < 0)
        return hostra::make_error(fmt::format("Cannot record from '{}': {}", source, connection.error_text()));

    timeval deadline {};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, open_bound);
    auto& owned = *capture->m_callbacks;
    owned.open_deadline = connection.api()->time_new(connection.api(), &deadline, on_open_deadline, &owned);
    return std::unique_ptr<Capture>(std::move(capture));
}

PulseStream::PulseStream(PulseConnection& connection, pa_stream* stream, std::unique_ptr<Callbacks> callbacks)
    : m_connection(connection)
    , m_stream(stream)
    , m_callbacks(std::move(callbacks))
{
}

PulseStream::~PulseStream()
{
    auto lock = m_connection.lock();
    end_open_deadline(*m_callbacks);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
    // Only asks the server to end the stream; nothing is waited for. A stream the server
    // has not set up yet cannot be ended before it has (the connection keeps it until then).
    const auto state = pa_stream_get_state(m_stream);
    if (state == PA_STREAM_READY)
        pa_stream_disconnect(m_stream);
    else if (state == PA_STREAM_CREATING)
        pa_stream_set_state_callback(m_stream, end_when_set_up, nullptr);
    pa_stream_unref(m_stream);
}

} // namespace tide::audio::pulse
