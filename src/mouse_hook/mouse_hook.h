#pragma once

#include "hostra/app_handle.h"
#include "mouse_hook/mouse_hook_backend.h"
#include "hostra/sleeper.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace tide::mouse_hook {

// Reports every left or right button press on the desktop as "global-mouse-click" while a
// dictation runs. Start and stop come from the main thread; the hook lives on a thread
// of its own, which emits from there.
class MouseHook {
public:
    MouseHook(std::shared_ptr<MouseHookBackend> backend, std::shared_ptr<hostra::Sleeper> sleeper);
    // Removes a hook still installed and waits for its thread.
    ~MouseHook();
    MouseHook(const MouseHook&) = delete;
    MouseHook& operator=(const MouseHook&) = delete;

    void start_mouse_hook(hostra::AppHandle& app);
    void stop_mouse_hook();
    // True between a start and the next stop, whether or not the hook could be installed:
    // the page starts the hook when a dictation starts and stops it when it stops.
    bool watching() const { return m_watching; }

private:
    // One hook thread's life. Guarded by m_run_mutex.
    struct HookRun {
        bool stop_requested = false;
        bool finished = false;
        InstalledMouseHook* hook = nullptr;
    };

    void mouse_hook_thread(std::shared_ptr<HookRun> run);
    void report_press(const MouseButtonPress& press);

    std::shared_ptr<MouseHookBackend> m_backend;
    std::shared_ptr<hostra::Sleeper> m_sleeper;

    // A hook is installed and its presses are wanted. Changed only under m_run_mutex,
    // read without it for every press.
    std::atomic<bool> m_hook_active {false};

    // Changed by the starting and stopping thread only.
    std::atomic<bool> m_watching {false};

    // Held only to read or change the handle, never together with m_run_mutex.
    std::mutex m_app_mutex;
    hostra::AppHandle* m_app = nullptr;

    std::mutex m_run_mutex;
    std::shared_ptr<HookRun> m_run;
    // Touched only by the thread that starts and stops (the main thread).
    std::thread m_thread;
};

} // namespace tide::mouse_hook
