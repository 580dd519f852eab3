#pragma once

#include "audio/sound_server.h"
#include "hostra/log.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tide::audio::testing {

// A capture the fake server opened; the test drives it as the server's thread would.
struct FakeCapture {
    int id = 0;
    std::string source;
    InputFormat format;
    SamplesCallback on_samples;
    CaptureChangeCallback on_change;
    bool released = false;
    // Runs while the capture is being released, on the releasing thread.
    std::function<void()> on_release;

    void deliver(std::span<const float> samples) { on_samples(samples); }
    void becomes(CaptureState state, std::optional<CaptureLoss> loss = std::nullopt, std::string detail = {})
    {
        on_change(CaptureChange {.state = state, .loss = loss, .detail = std::move(detail)});
    }
};

// The sound server as a test describes it. It logs its captures' lifecycle, so a test sees
// it in order with the lines of the code under test.
class FakeSoundServer final : public SoundServer {
public:
    ServerView current {ServerStatus::ready, {}};
    bool watching = false;
    std::optional<std::string> open_error;
    std::vector<std::shared_ptr<FakeCapture>> captures;

    void start_watching() override { watching = true; }
    ServerView view() override { return current; }
    hostra::Result<std::unique_ptr<Capture>> open_capture(const std::string& source_name, InputFormat format,
                                                          SamplesCallback on_samples,
                                                          CaptureChangeCallback on_change) override
    {
        if (open_error)
            return hostra::make_error(*open_error);
        auto capture = std::make_shared<FakeCapture>();
        capture->id = int(captures.size()) + 1;
        capture->source = source_name;
        capture->format = format;
        capture->on_samples = std::move(on_samples);
        capture->on_change = std::move(on_change);
        captures.push_back(capture);
        hostra::log_out(fmt::format("[FakeServer] capture {} opening on {}", capture->id, source_name));
        return std::unique_ptr<Capture>(std::make_unique<Handle>(capture));
    }

private:
    class Handle final : public Capture {
    public:
        explicit Handle(std::shared_ptr<FakeCapture> capture) : m_capture(std::move(capture)) { }
        ~Handle() override
        {
            // Like the real server, releasing destroys the callbacks and what they hold.
            m_capture->on_samples = nullptr;
            m_capture->on_change = nullptr;
            m_capture->released = true;
            if (m_capture->on_release)
                m_capture->on_release();
            hostra::log_out(fmt::format("[FakeServer] capture {} released", m_capture->id));
        }

    private:
        std::shared_ptr<FakeCapture> m_capture;
    };
};

inline SourceInfo microphone(std::string name, std::string description, InputFormat format = {48000, 2})
{
    return {.name = std::move(name), .description = std::move(description), .is_monitor = false, .format = format};
}

inline SourceInfo monitor(std::string name)
{
    return {.name = name, .description = "Monitor of " + name, .is_monitor = true, .format = {48000, 2}};
}

} // namespace tide::audio::testing
