#include "mouse_hook/mouse_hook.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::mouse_hook {

using namespace std::chrono_literals;

MouseHook::MouseHook(std::shared_ptr<MouseHookBackend> backend, std::shared_ptr<hostra::Sleeper> sleeper)
    : m_backend(std::move(backend))
    , m_sleeper(std::move(sleeper))
{
}

MouseHook::~MouseHook()
{
    {
        std::lock_guard lock(m_run_mutex);
        m_hook_active = false;
        if (m_run) {
            m_run->stop_requested = true;
            if (m_run->hook)
                m_run->hook->wake();
        }
    }
    if (m_thread.joinable())
        m_thread.join();
}

void MouseHook::start_mouse_hook(hostra::AppHandle& app)
{
    m_watching = true;
    {
        // A hook still being installed counts as active too, so a second start never
        // puts up a second hook however long the install takes.
        std::lock_guard lock(m_run_mutex);
        if (m_run && !m_run->finished && !m_run->stop_requested) {
            hostra::log_out("[MouseHook] Hook already active");
            return;
        }
    }
    {
        std::lock_guard lock(m_app_mutex);
        m_app = &app;
    }
    // The previous thread, if any, has been told to stop (or ended by itself); waiting
    // for it means at most one hook is ever installed and an old thread never touches
    // the new one's state.
    if (m_thread.joinable())
        m_thread.join();
    auto run = std::make_shared<HookRun>();
    {
        std::lock_guard lock(m_run_mutex);
        m_run = run;
    }
    m_thread = std::thread([this, run] { mouse_hook_thread(run); });
    m_sleeper->sleep_for(50ms);
}

void MouseHook::stop_mouse_hook()
{
    m_watching = false;
    {
        std::lock_guard lock(m_run_mutex);
        if (!m_run || m_run->finished || m_run->stop_requested)
            return;
        // A hook still being installed is called off without a word: to the page it was
        // never active.
        if (m_hook_active)
            hostra::log_out("[MouseHook] Stopping mouse hook...");
        m_hook_active = false;
        // The thread leaves its wait at once and removes the hook; one still installing
        // sees the request as soon as the install returns.
        m_run->stop_requested = true;
        if (m_run->hook)
            m_run->hook->wake();
    }
    std::lock_guard lock(m_app_mutex);
    m_app = nullptr;
}

void MouseHook::mouse_hook_thread(std::shared_ptr<HookRun> run)
{
    hostra::log_out("[MouseHook] Installing mouse hook...");
    auto installed = m_backend->install();
    if (!installed) {
        hostra::log_err(fmt::format("[MouseHook] Failed to install hook: {}", installed.error()));
        std::lock_guard lock(m_run_mutex);
        run->finished = true;
        return;
    }
    std::unique_ptr<InstalledMouseHook> hook = std::move(*installed);
    {
        std::lock_guard lock(m_run_mutex);
        run->hook = hook.get();
        if (!run->stop_requested)
            m_hook_active = true;
    }
    hostra::log_out("[MouseHook] Hook installed successfully");

    while (true) {
        {
            std::lock_guard lock(m_run_mutex);
            if (run->stop_requested)
                break;
        }
        HookWait next = hook->wait();
        if (next.outcome == HookWait::Outcome::Lost) {
            std::lock_guard lock(m_run_mutex);
            m_hook_active = false;
            break;
        }
        if (next.outcome == HookWait::Outcome::Pressed)
            report_press(next.press);
    }

    {
        std::lock_guard lock(m_run_mutex);
        run->hook = nullptr;
    }
    hook.reset();
    hostra::log_out("[MouseHook] Hook uninstalled");
    std::lock_guard lock(m_run_mutex);
    run->finished = true;
}

void MouseHook::report_press(const MouseButtonPress& press)
{
    if (!m_hook_active)
        return;
    if (press.button != MouseButton::Left && press.button != MouseButton::Right)
        return;
    hostra::log_out(fmt::format("[MouseHook] Mouse click detected at ({}, {})", press.point.x, press.point.y));
    hostra::AppHandle* app = nullptr;
    {
        std::lock_guard lock(m_app_mutex);
        app = m_app;
    }
    // Emitted with no lock held; the application lives as long as the process.
    if (app)
        app->events().emit("global-mouse-click", hostra::screen_point_to_json(press.point));
}

} // namespace tide::mouse_hook
