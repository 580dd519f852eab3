#include "audio/audio_capture_commands.h"

#include "audio/audio_device.h"
#include "audio/audio_pipeline.h"
#include "audio/audio_state.h"
#include "audio/capture_messages.h"
#include "audio/capture_state_event.h"
#include "audio/event_sending.h"
#include "audio/source_order.h"
#include "hostra/log.h"

#include <fmt/format.h>

#include <utility>

namespace tide::audio {

namespace {

constexpr std::size_t converter_chunk_frames = ResamplerState::chunk_size;

// On the server's thread. The page hears every change, so that a microphone lost in the
// middle of a dictation is shown at once instead of leaving the overlay listening to nothing.
void on_capture_change(hostra::EventEmitter& events, const std::string& source, const CaptureChange& change)
{
    if (change.state == CaptureState::streaming) {
        hostra::log_out("[Audio] Stream started");
        emit_capture_state(events, CaptureState::streaming);
        return;
    }
    if (change.state != CaptureState::lost)
        return;
    auto loss = change.loss.value_or(CaptureLoss::refused);
    hostra::log_err(fmt::format("[Audio] Stream error: Capture from '{}' ended: {}", source, change.detail));
    emit_capture_state(events, CaptureState::lost, capture_loss_text(loss));
}

// The overlay is window "main"; without it, audio goes as if it were on screen.
std::shared_ptr<const std::atomic<bool>> overlay_on_screen(hostra::AppHandle& app)
{
    hostra::Window* overlay = app.get_window("main");
    return overlay ? overlay->on_screen() : nullptr;
}

const SourceInfo* find_source(const std::vector<SourceInfo>& sources, const std::string& name)
{
    for (const auto& source : sources) {
        if (source.name == name)
            return &source;
    }
    return nullptr;
}

} // namespace

AudioCaptureCommands::AudioCaptureCommands(SoundServer& server, ConverterFactory make_converter,
                                           SelectedDevice& selected_device, CaptureCounters& counters)
    : m_server(server)
    , m_make_converter(std::move(make_converter))
    , m_selected_device(selected_device)
    , m_counters(counters)
{
}

void AudioCaptureCommands::watch_sound_server() { m_server.start_watching(); }

std::optional<SourceInfo> AudioCaptureCommands::choose_source(const ServerView& view)
{
    const auto& snapshot = view.snapshot;
    if (auto selected = m_selected_device.get()) {
        auto microphones = microphones_in_list_order(snapshot.sources, snapshot.default_name);
        if (const auto* source = find_source(microphones, *selected)) {
            hostra::log_out(fmt::format("[Audio] Using selected device: {}", *selected));
            return *source;
        }
        hostra::log_out(fmt::format("[Audio] Selected device '{}' not found, falling back to default", *selected));
    }
    if (!snapshot.default_name)
        return std::nullopt;
    if (const auto* source = find_source(snapshot.sources, *snapshot.default_name))
        return *source;
    return std::nullopt;
}

hostra::Result<std::string> AudioCaptureCommands::start_audio_capture(hostra::AppHandle& app, AudioState& state)
{
    auto view = m_server.view();
    if (view.status == ServerStatus::absent)
        return hostra::make_error(std::string(no_sound_server_text));
    if (view.status == ServerStatus::not_responding)
        return hostra::make_error(std::string(server_not_responding_text));
    auto source = choose_source(view);
    if (!source)
        return hostra::make_error(std::string(no_microphone_text));

    hostra::log_out(fmt::format("[Audio] Using device: {}", source->name));
    emit_ignoring_failure(app.events(), "audio-device-info", source->name);

    const auto format = source->format;
    hostra::log_out(fmt::format("[Audio] Device sample rate: {}Hz, channels: {}", format.sample_rate, format.channels));
    hostra::log_out(fmt::format("[Audio] Target sample rate: {}Hz (mono)", target_sample_rate));

    std::shared_ptr<ResamplerState> resampler;
    if (format.sample_rate == target_sample_rate) {
        hostra::log_out("[Audio] No resampling needed");
    } else {
        auto converter = m_make_converter(ConverterSpec {
            .input_rate = format.sample_rate,
            .output_rate = target_sample_rate,
            .chunk_frames = converter_chunk_frames,
            .channels = 1,
        });
        if (!converter)
            return hostra::make_error(fmt::format("Failed to create resampler: {}", converter.error()));
        hostra::log_out(fmt::format("[Audio] Resampler created: {}Hz -> {}Hz", format.sample_rate, target_sample_rate));
        resampler = std::make_shared<ResamplerState>(std::move(*converter));
    }

    auto context = std::make_shared<const CallbackContext>(CallbackContext {
        .app = &app,
        .channels = format.channels,
        .resampler = resampler,
        .counters = &m_counters,
        // With a converter, a short block fills at least one chunk: anything less sends nothing.
        .blocks = std::make_shared<CaptureBlocks>(
            CaptureBlocks::for_stream(format.sample_rate, format.channels, resampler ? converter_chunk_frames : 0)),
        .sender = std::make_shared<AudioDataSender>(overlay_on_screen(app)),
    });
    auto on_samples = [context](std::span<const float> samples) { on_f32_samples(*context, samples); };
    auto on_change = [events = &app.events(), name = source->name](const CaptureChange& change) {
        on_capture_change(*events, name, change);
    };
    // Before the capture exists, so that the page hears "opening" before anything it reports.
    emit_capture_state(app.events(), CaptureState::opening);
    auto capture = m_server.open_capture(source->name, format, std::move(on_samples), std::move(on_change));
    if (!capture) {
        hostra::log_err(fmt::format("[Audio] Stream error: {}", capture.error()));
        // The failure is the command's answer; the page hears no loss besides it.
        emit_capture_state(app.events(), CaptureState::closed);
        return hostra::make_error(std::string(server_not_responding_text));
    }

    std::unique_ptr<Capture> previous;
    std::shared_ptr<const CallbackContext> previous_context;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.capture, std::move(*capture));
        previous_context = std::exchange(state.callback_context, std::move(context));
    }
    // Released outside the lock: ending a capture takes the server's own lock.
    previous.reset();
    if (previous_context)
        send_rest_of_stream(*previous_context);
    return source->name;
}

void AudioCaptureCommands::stop_audio_capture(hostra::AppHandle& app, AudioState& state)
{
    std::unique_ptr<Capture> capture;
    std::shared_ptr<const CallbackContext> context;
    {
        std::lock_guard lock(state.mutex);
        capture = std::move(state.capture);
        context = std::move(state.callback_context);
    }
    // Released outside the lock: ending a capture takes the server's own lock.
    if (capture) {
        capture.reset();
        hostra::log_out("[Audio] Stream stopped");
        emit_capture_state(app.events(), CaptureState::closed);
    }
    // The last words spoken before the stop reach the page ahead of the stop's answer.
    if (context)
        send_rest_of_stream(*context);
    m_counters.reset();
}

hostra::Result<void> AudioCaptureCommands::set_audio_device(const std::string& device_name)
{
    auto view = m_server.view();
    // Without a server the name cannot be checked: it is kept, so that the microphone the
    // page saved is used once the server is back (capture falls back to the default source
    // while it is missing).
    if (view.status == ServerStatus::ready) {
        auto microphones = microphones_in_list_order(std::move(view.snapshot.sources), view.snapshot.default_name);
        if (!find_source(microphones, device_name))
            return hostra::make_error(fmt::format("Device '{}' not found", device_name));
    }
    m_selected_device.set(device_name);
    hostra::log_out(fmt::format("[Audio] Selected device set to: {}", device_name));
    return {};
}

hostra::Json AudioCaptureCommands::list_audio_devices()
{
    hostra::Json list = hostra::Json::array();
    auto view = m_server.view();
    if (view.status != ServerStatus::ready)
        return list;
    auto selected_name = m_selected_device.get();
    const auto& default_name = view.snapshot.default_name;
    for (const auto& source : microphones_in_list_order(std::move(view.snapshot.sources), default_name))
        list.push_back(serialize_audio_device(to_audio_device(source, default_name, selected_name)));
    return list;
}

} // namespace tide::audio
