/*
 * In-memory versions of the app, its window and its event emitter, and a collector of log lines,
 * let commands run without a display. FakeApp hands the code under test the same objects a test
 * sets up and reads afterwards. The emitter and the log collector guard their records with a mutex
 * and give out copies; the window keeps its records in plain public members, so it is meant for
 * one thread at a time.
 */
#pragma once

#include "hostra/app_handle.h"
#include "hostra/log.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tide::testing {

struct EmittedEvent {
    std::string name;
    hostra::Json payload;
    bool operator==(const EmittedEvent&) const = default;
};

// Records emitted events, and which of them were to be held for a page still loading;
// safe to emit into from any thread.
class RecordingEmitter final : public hostra::EventEmitter {
public:
    // Runs on the emitting thread for each event, once it is recorded.
    std::function<void(const std::string& event)> on_emit;

    void emit(const std::string& event, hostra::Json payload) override
    {
        {
            // Released before on_emit runs, so the callback can call events() or clear(), which
            // take the same non-recursive mutex.
            std::lock_guard lock(m_mutex);
            m_events.push_back({event, std::move(payload)});
        }
        if (on_emit)
            on_emit(event);
    }
    void emit_held(const std::string& event, hostra::Json payload) override
    {
        std::lock_guard lock(m_mutex);
        // Taken before the push, so the size is the position the event is about to get: with two
        // events recorded, 2 is stored. on_emit is not run on this path.
        m_held.push_back(m_events.size());
        m_events.push_back({event, std::move(payload)});
    }
    // The positions in events() of those emitted held.
    std::vector<std::size_t> held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    std::vector<EmittedEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        // Cleared together with the events, as the positions would otherwise point at later,
        // unrelated ones.
        m_held.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<EmittedEvent> m_events;
    std::vector<std::size_t> m_held;
};

// A window that records the operations made on it, in order, and can be told to
// fail one of them.
class FakeWindow final : public hostra::Window {
public:
    explicit FakeWindow(std::string label) : m_label(std::move(label)) { }

    std::vector<std::string> operations;
    // Compared with the exact operation name, such as set_focus; while empty it matches none.
    std::string failing_operation;
    hostra::LogicalSize size {360, 130};
    hostra::PhysicalPosition position;
    bool visible = false;
    bool focused = false;
    // Set by a test: what the window manager would have done to the window.
    std::shared_ptr<std::atomic<bool>> shown_on_screen = std::make_shared<std::atomic<bool>>(true);

    const std::string& label() const override { return m_label; }
    hostra::Result<void> set_size(hostra::LogicalSize value) override
    {
        return record("set_size", [&] { size = value; });
    }
    hostra::Result<void> set_position(hostra::PhysicalPosition value) override
    {
        return record("set_position", [&] { position = value; });
    }
    hostra::Result<void> center() override { return record("center", [] {}); }
    hostra::Result<void> show() override { return record("show", [&] { visible = true; }); }
    hostra::Result<void> hide() override { return record("hide", [&] { visible = false; }); }
    hostra::Result<void> set_focus() override { return record("set_focus", [&] { focused = true; }); }
    hostra::Result<bool> is_visible() const override { return visible; }
    hostra::Result<hostra::PhysicalPosition> outer_position() const override { return position; }
    hostra::Result<hostra::PhysicalSize> outer_size() const override
    {
        // The casts drop any fraction; with the scale factor fixed at 1.0, the starting size gives
        // 360 by 130 pixels.
        return hostra::PhysicalSize {int(size.width), int(size.height)};
    }
    hostra::Result<hostra::PhysicalSize> inner_size() const override { return outer_size(); }
    hostra::Result<double> scale_factor() const override { return 1.0; }
    // Independent of visible: show and hide leave this flag alone, and the caller shares it, so a
    // later change by the test is seen.
    std::shared_ptr<const std::atomic<bool>> on_screen() const override { return shown_on_screen; }

private:
    template <typename Apply>
    hostra::Result<void> record(const std::string& operation, Apply apply)
    {
        // Recorded before the failure check, so a failing operation is listed but its effect is
        // not applied: a failed show leaves visible as it was.
        operations.push_back(operation);
        if (operation == failing_operation)
            return hostra::make_error(operation + " failed");
        apply();
        return {};
    }

    std::string m_label;
};

class FakeApp final : public hostra::AppHandle {
public:
    explicit FakeApp(std::filesystem::path data_dir = {}) : m_data_dir(std::move(data_dir)) { }

    RecordingEmitter emitter;
    // A test may reset this to get an app without a window; get_window then returns null whatever
    // the label.
    std::unique_ptr<FakeWindow> main_window = std::make_unique<FakeWindow>("main");
    hostra::ManagedState managed;
    hostra::ResourceTable resource_table;
    std::vector<int> exit_codes;

    hostra::Window* get_window(std::string_view label) override
    {
        return main_window && label == main_window->label() ? main_window.get() : nullptr;
    }
    hostra::EventEmitter& events() override { return emitter; }
    hostra::ManagedState& state() override { return managed; }
    hostra::ResourceTable& resources() override { return resource_table; }
    std::string identifier() const override { return "com.quillmarch.tide"; }
    std::filesystem::path app_data_dir() const override { return m_data_dir; }
    // Just notes the code and returns, so the caller keeps running after it.
    void exit(int code) override { exit_codes.push_back(code); }

private:
    std::filesystem::path m_data_dir;
};

// Collects the lines the code under test logs, tagged with their stream.
class CapturedLog {
public:
    CapturedLog()
        : m_capture([this](hostra::LogStream stream, std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back((stream == hostra::LogStream::Out ? "out: " : "err: ") + std::string(line));
        })
    {
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last so that the mutex and the vector exist before the first line can arrive and
    // outlive the capture.
    hostra::LogCapture m_capture;
};

} // namespace tide::testing
