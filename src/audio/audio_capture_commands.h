#pragma once

#include "audio/audio_command_bodies.h"
#include "audio/capture_counters.h"
#include "audio/chunk_converter.h"
#include "audio/selected_device.h"
#include "audio/sound_server.h"

namespace tide::audio {

// The audio commands over the desktop's sound server. They run on the main thread, one at
// a time, and never wait on the server: they act on what it last reported, and a capture's
// outcome (streaming, or lost) reaches the page later as "audio-capture-state".
class AudioCaptureCommands final : public AudioCommands {
public:
    AudioCaptureCommands(SoundServer& server, ConverterFactory make_converter, SelectedDevice& selected_device,
                         CaptureCounters& counters);

    void watch_sound_server() override;
    hostra::Result<std::string> start_audio_capture(hostra::AppHandle& app, AudioState& state) override;
    void stop_audio_capture(hostra::AppHandle& app, AudioState& state) override;
    hostra::Result<void> set_audio_device(const std::string& device_name) override;
    hostra::Json list_audio_devices() override;

private:
    // The selected microphone when the server has it, else the default source.
    std::optional<SourceInfo> choose_source(const ServerView& view);

    SoundServer& m_server;
    ConverterFactory m_make_converter;
    SelectedDevice& m_selected_device;
    CaptureCounters& m_counters;
};

} // namespace tide::audio
