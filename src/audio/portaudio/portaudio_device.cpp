#include "audio/portaudio/portaudio_device.h"

#include "audio/portaudio/portaudio_library.h"
#include "audio/portaudio/portaudio_stream.h"
#include "audio/resampler_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tide::audio::portaudio {

namespace {

// PortAudio converts to whatever sample format is asked for, so the device's own one
// never shows; 32-bit float loses nothing of any device's samples.
constexpr SampleFormat capture_sample_format = SampleFormat::F32;

// How much audio one buffer holds, about. PortAudio's own choice over ALSA's pulse plugin
// is a buffer of a few milliseconds: some two hundred wake-ups a second, each a round
// through the plugin and the sound server, which kept 2.5 % of a core busy with a
// callback that did nothing. Buffers of about 40 ms cost half of that and still bring
// the first audio to the page about a tenth of a second after the start.
constexpr double buffer_seconds = 0.04;
// What the sound server may hold before a buffer is handed over: a little more than one
// buffer, so that a busy machine does not drop samples.
constexpr double suggested_latency_seconds = 0.05;

PaStreamParameters input_parameters(PaDeviceIndex index, const PaDeviceInfo& info, int channels, SampleFormat format)
{
    PaStreamParameters parameters {};
    parameters.device = index;
    parameters.channelCount = channels;
    parameters.sampleFormat = format == SampleFormat::I16 ? paInt16 : paFloat32;
    parameters.suggestedLatency = std::max(info.defaultHighInputLatency, suggested_latency_seconds);
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

// Whole resampler chunks, so that every buffer completes the same number of them and the
// page gets evenly sized packets.
unsigned long frames_per_buffer(std::uint32_t sample_rate)
{
    const auto chunk = ResamplerState::chunk_size;
    const auto wanted = std::size_t(std::ceil(sample_rate * buffer_seconds));
    return (wanted + chunk - 1) / chunk * chunk;
}

bool supports(PaDeviceIndex index, const PaDeviceInfo& info, int channels, double rate)
{
    auto parameters = input_parameters(index, info, channels, capture_sample_format);
    return Pa_IsFormatSupported(&parameters, nullptr, rate) == paFormatIsSupported;
}

} // namespace

std::unique_ptr<InputDevice> PortAudioDevice::at(PaDeviceIndex index)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info || info->maxInputChannels < 1)
        return nullptr;
    return std::unique_ptr<InputDevice>(new PortAudioDevice(index, info->name ? info->name : ""));
}

hostra::Result<const PaDeviceInfo*> PortAudioDevice::info() const
{
    HOSTRA_TRY(ensure_initialised());
    const PaDeviceInfo* info = Pa_GetDeviceInfo(m_index);
    if (!info || !info->name || m_name != info->name)
        return hostra::make_error(fmt::format("Audio device '{}' is no longer available", m_name));
    return info;
}

hostra::Result<std::string> PortAudioDevice::name() const
{
    HOSTRA_TRY(info());
    if (m_name.empty())
        return hostra::make_error("The audio device has no name");
    return m_name;
}

// ALSA's "default" and "pulse" devices (and PipeWire behind them) report the plugin's
// limits, 32 channels at 44,100 Hz, not the microphone's. A microphone has one or two
// capsules, so at most two channels are asked for: the sound server folds or copies
// its source into them, and a mono microphone copied to both sides folds back to
// itself. 48,000 Hz is the native rate of sound servers and of nearly all USB and
// built-in hardware, so asking for it avoids a second conversion, and 48,000 -> 16,000
// is an exact 3:1 ratio, the cheapest and cleanest for the resampler. A hardware device
// that offers neither keeps what it reports.
hostra::Result<InputFormat> PortAudioDevice::default_input_format() const
{
    const PaDeviceInfo* device = HOSTRA_TRY(info());
    if (device->maxInputChannels < 1)
        return hostra::make_error(fmt::format("Audio device {} has no input channels", m_index));

    const int reported_channels = device->maxInputChannels;
    const double reported_rate = std::round(device->defaultSampleRate);
    const std::array<int, 3> channel_choices {std::min(reported_channels, 2), 1, reported_channels};
    const std::array<double, 2> rate_choices {48000.0, reported_rate};

    for (double rate : rate_choices) {
        for (int channels : channel_choices) {
            if (supports(m_index, *device, channels, rate))
                return InputFormat {
                    .sample_rate = std::uint32_t(rate),
                    .channels = std::uint16_t(channels),
                    .sample_format = capture_sample_format,
                };
        }
    }
    auto parameters = input_parameters(m_index, *device, reported_channels, capture_sample_format);
    return hostra::make_error(error_text(Pa_IsFormatSupported(&parameters, nullptr, reported_rate)));
}

hostra::Result<std::unique_ptr<InputStream>> PortAudioDevice::build_input_stream(const StreamConfig& config,
                                                                                  DataCallback on_data,
                                                                                  ErrorCallback on_error)
{
    const PaDeviceInfo* device = HOSTRA_TRY(info());
    auto format = std::holds_alternative<I16Callback>(on_data) ? SampleFormat::I16 : SampleFormat::F32;
    auto parameters = input_parameters(m_index, *device, config.channels, format);
    return PortAudioStream::open(parameters, config.sample_rate, frames_per_buffer(config.sample_rate),
                                 std::move(on_data), std::move(on_error));
}

} // namespace tide::audio::portaudio
