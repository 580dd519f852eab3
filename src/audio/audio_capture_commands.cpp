#include "audio/audio_capture_commands.h"

#include "audio/audio_device.h"
#include "audio/audio_pipeline.h"
#include "audio/audio_state.h"
#include "audio/event_sending.h"
#include "hostra/log.h"

#include <fmt/format.h>

#include <utility>

namespace tide::audio {

namespace {

constexpr std::size_t converter_chunk_frames = ResamplerState::chunk_size;

void on_stream_error(const std::string& error_text)
{
    // Reported only: the stream is neither stopped nor restarted.
    hostra::log_err(fmt::format("[Audio] Stream error: {}", error_text));
}

hostra::Result<DataCallback> data_callback_for(SampleFormat format, std::shared_ptr<const CallbackContext> context)
{
    switch (format) {
    case SampleFormat::I16:
        return DataCallback(I16Callback(
            [context = std::move(context)](std::span<const std::int16_t> samples) { on_i16_samples(*context, samples); }));
    case SampleFormat::F32:
        return DataCallback(F32Callback(
            [context = std::move(context)](std::span<const float> samples) { on_f32_samples(*context, samples); }));
    default:
        return hostra::make_error(fmt::format("Unsupported sample format: {}", sample_format_name(format)));
    }
}

} // namespace

AudioCaptureCommands::AudioCaptureCommands(AudioHost& host, ConverterFactory make_converter,
                                           SelectedDevice& selected_device, CaptureCounters& counters)
    : m_host(host)
    , m_make_converter(std::move(make_converter))
    , m_selected_device(selected_device)
    , m_counters(counters)
{
}

std::unique_ptr<InputDevice> AudioCaptureCommands::find_device_named(const std::string& name)
{
    auto devices = m_host.input_devices();
    if (!devices)
        return nullptr;
    for (auto& device : *devices) {
        if (auto device_name = device->name(); device_name && *device_name == name)
            return std::move(device);
    }
    return nullptr;
}

std::unique_ptr<InputDevice> AudioCaptureCommands::choose_device()
{
    if (auto selected = m_selected_device.get()) {
        if (auto device = find_device_named(*selected)) {
            hostra::log_out(fmt::format("[Audio] Using selected device: {}", *selected));
            return device;
        }
        hostra::log_out(fmt::format("[Audio] Selected device '{}' not found, falling back to default", *selected));
    }
    return m_host.default_input_device();
}

hostra::Result<std::string> AudioCaptureCommands::start_audio_capture(hostra::AppHandle& app, AudioState& state)
{
    auto device = choose_device();
    if (!device)
        return hostra::make_error("No input device available");

    std::string device_name = "Unknown";
    if (auto name = device->name()) {
        device_name = std::move(*name);
        hostra::log_out(fmt::format("[Audio] Using device: {}", device_name));
    }
    emit_ignoring_failure(app.events(), "audio-device-info", device_name);

    auto format = HOSTRA_TRY(device->default_input_format());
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
    });
    auto on_data = HOSTRA_TRY(data_callback_for(format.sample_format, context));
    auto stream = HOSTRA_TRY(device->build_input_stream(
        StreamConfig {.channels = format.channels, .sample_rate = format.sample_rate}, std::move(on_data),
        on_stream_error));
    // A stream that fails to start is released on the way out.
    HOSTRA_TRY(stream->play());
    hostra::log_out("[Audio] Stream started");

    // The running stream goes only now that its successor delivers, so a restart loses
    // no audio; for that moment both streams feed the page.
    std::unique_ptr<InputStream> previous;
    std::shared_ptr<const CallbackContext> previous_context;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.stream, std::move(stream));
        previous_context = std::exchange(state.callback_context, std::move(context));
        state.resampler = std::move(resampler);
    }
    // Released outside the lock: ending a stream takes the audio layer's own lock.
    previous.reset();
    if (previous_context)
        send_rest_of_stream(*previous_context);
    return device_name;
}

void AudioCaptureCommands::stop_audio_capture(AudioState& state)
{
    std::unique_ptr<InputStream> stream;
    std::shared_ptr<const CallbackContext> context;
    {
        std::lock_guard lock(state.mutex);
        stream = std::move(state.stream);
        context = std::move(state.callback_context);
        state.resampler.reset();
    }
    // Released outside the lock: ending a stream takes the audio layer's own lock.
    if (stream) {
        stream.reset();
        hostra::log_out("[Audio] Stream stopped");
    }
    // The last words spoken before the stop reach the page ahead of the stop's answer.
    if (context)
        send_rest_of_stream(*context);
    m_counters.reset();
}

hostra::Result<void> AudioCaptureCommands::set_audio_device(const std::string& device_name)
{
    if (!find_device_named(device_name))
        return hostra::make_error(fmt::format("Device '{}' not found", device_name));
    m_selected_device.set(device_name);
    hostra::log_out(fmt::format("[Audio] Selected device set to: {}", device_name));
    return {};
}

hostra::Json AudioCaptureCommands::list_audio_devices()
{
    hostra::Json list = hostra::Json::array();
    // The list first: reading it may refresh the layer's view of the devices, which the
    // default device's name should then match.
    auto devices = m_host.input_devices();
    if (!devices)
        return list;

    std::optional<std::string> default_name;
    if (auto default_device = m_host.default_input_device()) {
        if (auto name = default_device->name())
            default_name = std::move(*name);
    }
    auto selected_name = m_selected_device.get();

    for (const auto& device : *devices) {
        if (auto entry = to_audio_device(*device, default_name, selected_name))
            list.push_back(serialize_audio_device(*entry));
    }
    return list;
}

} // namespace tide::audio
