/*
 * Opens, starts and releases a PortAudio input stream, passing its buffers and failures on to the
 * callbacks given at opening. PortAudio's thread and the destructor meet in the shared Callbacks
 * block: both take its gate, and once released is set, nothing more reaches on_data or on_error.
 * The block then goes with the stream to the background closer, which keeps it alive until the
 * stream is closed.
 */
#include "audio/portaudio/portaudio_stream.h"

#include "audio/portaudio/portaudio_library.h"
#include "audio/portaudio/stream_closer.h"

#include <exception>

namespace tide::audio::portaudio {

namespace {

int on_portaudio_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user_data)
{
    auto& callbacks = *static_cast<PortAudioStream::Callbacks*>(user_data);
    // on_data and on_error run with the gate held, so neither may destroy the stream: the
    // destructor would lock the same non-recursive mutex on the same thread.
    std::lock_guard gate(callbacks.gate);
    if (callbacks.released)
        return paComplete;
    // Nothing may unwind into PortAudio's C thread.
    try {
        // An overflow concerns earlier samples; the buffer that came with it is still delivered
        // below.
        if (flags & paInputOverflow)
            callbacks.on_error("Input overflow: captured samples were lost before they could be read");
        if (!input)
            return paContinue;
        // A frame holds one sample per channel: 480 frames of 2 channels make a span of 960
        // samples.
        std::size_t sample_count = std::size_t(frames) * callbacks.channels;
        if (auto* on_i16 = std::get_if<I16Callback>(&callbacks.on_data))
            (*on_i16)(std::span(static_cast<const std::int16_t*>(input), sample_count));
        else if (auto* on_f32 = std::get_if<F32Callback>(&callbacks.on_data))
            (*on_f32)(std::span(static_cast<const float*>(input), sample_count));
    } catch (const std::exception& error) {
        callbacks.on_error(error.what());
    } catch (...) {
    }
    // Also reached after an exception, so one failed buffer does not end the stream.
    return paContinue;
}

// PortAudio ends a stream on its own only when the device fails (unplugged, server gone);
// the stream stays held until the page stops it.
void on_portaudio_stream_finished(void* user_data)
{
    auto& callbacks = *static_cast<PortAudioStream::Callbacks*>(user_data);
    std::lock_guard gate(callbacks.gate);
    if (!callbacks.released)
        callbacks.on_error("The input stream ended: the device stopped delivering audio");
}

} // namespace

hostra::Result<std::unique_ptr<InputStream>> PortAudioStream::open(const PaStreamParameters& parameters,
                                                                   std::uint32_t sample_rate,
                                                                   unsigned long frames_per_buffer,
                                                                   DataCallback on_data, ErrorCallback on_error)
{
    auto callbacks = std::make_shared<Callbacks>();
    callbacks->on_data = std::move(on_data);
    callbacks->on_error = std::move(on_error);
    callbacks->channels = unsigned(parameters.channelCount);

    PaStream* stream = nullptr;
    // Held until this function returns, so an open never overlaps a close on the closer's thread.
    auto stream_list = lock_stream_list();
    // PortAudio keeps the raw pointer; moving the shared_ptr into the stream object later leaves
    // that address unchanged.
    PaError error = Pa_OpenStream(&stream, &parameters, nullptr, double(sample_rate), frames_per_buffer, paNoFlag,
                                  on_portaudio_buffer, callbacks.get());
    if (error != paNoError)
        return hostra::make_error(error_text(error));
    // PortAudio accepts this callback only while the stream is stopped, so it is set before play
    // can run.
    Pa_SetStreamFinishedCallback(stream, on_portaudio_stream_finished);
    return std::unique_ptr<InputStream>(new PortAudioStream(stream, std::move(callbacks)));
}

PortAudioStream::PortAudioStream(PaStream* stream, std::shared_ptr<Callbacks> callbacks)
    : m_stream(stream)
    , m_callbacks(std::move(callbacks))
{
}

PortAudioStream::~PortAudioStream()
{
    {
        // The inner scope unlocks the gate before the block is handed over, since the closer may
        // free it, mutex included, soon after.
        std::lock_guard gate(m_callbacks->gate);
        m_callbacks->released = true;
    }
    // m_started tells the closer whether to abort first; a stream that never played is only
    // closed.
    close_in_background(m_stream, m_started, std::move(m_callbacks));
}

hostra::Result<void> PortAudioStream::play()
{
    if (PaError error = Pa_StartStream(m_stream); error != paNoError)
        return hostra::make_error(error_text(error));
    m_started = true;
    return {};
}

} // namespace tide::audio::portaudio
