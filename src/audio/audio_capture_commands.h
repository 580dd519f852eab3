#pragma once

#include "audio/audio_command_bodies.h"
#include "audio/capture_counters.h"
#include "audio/chunk_converter.h"
#include "audio/device_layer.h"
#include "audio/selected_device.h"

namespace tide::audio {

// The audio commands over any audio layer and converter. Runs on the main thread, one
// command at a time; only the streams' callbacks run on capture threads.
class AudioCaptureCommands final : public AudioCommands {
public:
    AudioCaptureCommands(AudioHost& host, ConverterFactory make_converter, SelectedDevice& selected_device,
                         CaptureCounters& counters);

    hostra::Result<std::string> start_audio_capture(hostra::AppHandle& app, AudioState& state) override;
    void stop_audio_capture(AudioState& state) override;
    hostra::Result<void> set_audio_device(const std::string& device_name) override;
    hostra::Json list_audio_devices() override;

private:
    std::unique_ptr<InputDevice> choose_device();
    // The first device in enumeration order with exactly this name; none also when the
    // list cannot be read.
    std::unique_ptr<InputDevice> find_device_named(const std::string& name);

    AudioHost& m_host;
    ConverterFactory m_make_converter;
    SelectedDevice& m_selected_device;
    CaptureCounters& m_counters;
};

} // namespace tide::audio
