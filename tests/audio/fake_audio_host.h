#pragma once

#include "audio/device_layer.h"
#include "hostra/log.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tide::audio::testing {

// One device of the fake audio layer, as a test describes it.
struct FakeDeviceSpec {
    std::string name;
    bool name_readable = true;
    std::string description;
    hostra::Result<InputFormat> format = InputFormat {48000, 2, SampleFormat::F32};
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
};

// A stream the fake layer built; the test drives its callbacks as the capture thread would.
struct FakeStream {
    int id = 0;
    StreamConfig config;
    DataCallback on_data;
    ErrorCallback on_error;
    bool released = false;
    // Runs while the stream is being released, on the releasing thread.
    std::function<void()> on_release;

    // Which callback the stream was built with; it stays known after the release.
    bool delivers_f32() const { return std::holds_alternative<F32Callback>(on_data); }
    void deliver(std::span<const float> samples) { std::get<F32Callback>(on_data)(samples); }
    void deliver(std::span<const std::int16_t> samples) { std::get<I16Callback>(on_data)(samples); }
};

// The fake writes its streams' lifecycle into the log, so a test sees it in order with the
// lines of the code under test.
class FakeInputStream final : public InputStream {
public:
    FakeInputStream(std::shared_ptr<FakeStream> stream, std::optional<std::string> play_error)
        : m_stream(std::move(stream)), m_play_error(std::move(play_error))
    {
    }
    ~FakeInputStream() override
    {
        // Like a real layer, releasing the stream destroys its callbacks and what they hold.
        std::visit([](auto& callback) { callback = nullptr; }, m_stream->on_data);
        m_stream->on_error = nullptr;
        m_stream->released = true;
        if (m_stream->on_release)
            m_stream->on_release();
        hostra::log_out(fmt::format("[FakeAudio] stream {} released", m_stream->id));
    }
    hostra::Result<void> play() override
    {
        if (m_play_error)
            return hostra::make_error(*m_play_error);
        hostra::log_out(fmt::format("[FakeAudio] stream {} started", m_stream->id));
        return {};
    }

private:
    std::shared_ptr<FakeStream> m_stream;
    std::optional<std::string> m_play_error;
};

class FakeAudioHost final : public AudioHost {
public:
    std::vector<FakeDeviceSpec> devices;
    std::optional<std::size_t> default_index;
    bool list_fails = false;
    std::vector<std::shared_ptr<FakeStream>> streams;

    hostra::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override
    {
        if (list_fails)
            return hostra::make_error("device list unavailable");
        std::vector<std::unique_ptr<InputDevice>> list;
        for (std::size_t i = 0; i < devices.size(); ++i)
            list.push_back(std::make_unique<Device>(*this, i));
        return list;
    }

    std::unique_ptr<InputDevice> default_input_device() override
    {
        if (!default_index)
            return nullptr;
        return std::make_unique<Device>(*this, *default_index);
    }

private:
    class Device final : public InputDevice {
    public:
        Device(FakeAudioHost& host, std::size_t index) : m_host(host), m_spec(host.devices.at(index)) { }

        hostra::Result<std::string> name() const override
        {
            if (!m_spec.name_readable)
                return hostra::make_error("name unreadable");
            return m_spec.name;
        }
        std::string description() const override { return m_spec.description; }
        hostra::Result<InputFormat> default_input_format() const override { return m_spec.format; }
        hostra::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                        DataCallback on_data,
                                                                        ErrorCallback on_error) override
        {
            if (m_spec.build_error)
                return hostra::make_error(*m_spec.build_error);
            auto stream = std::make_shared<FakeStream>();
            stream->id = int(m_host.streams.size()) + 1;
            stream->config = config;
            stream->on_data = std::move(on_data);
            stream->on_error = std::move(on_error);
            m_host.streams.push_back(stream);
            hostra::log_out(fmt::format("[FakeAudio] stream {} built on {}", stream->id, m_spec.name));
            return std::unique_ptr<InputStream>(std::make_unique<FakeInputStream>(stream, m_spec.play_error));
        }

    private:
        FakeAudioHost& m_host;
        FakeDeviceSpec m_spec;
    };
};

} // namespace tide::audio::testing
