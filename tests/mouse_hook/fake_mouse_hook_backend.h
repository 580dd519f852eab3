#pragma once

#include "mouse_hook/mouse_hook_backend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tide::testing {

// A hook fed by the test: presses pushed here come out of the installed hook's wait.
// It counts installs and removals and remembers how many hooks were ever up at once.
class FakeMouseHookBackend final : public mouse_hook::MouseHookBackend {
public:
    void press(mouse_hook::MouseButton button, hostra::ScreenPoint point)
    {
        std::lock_guard lock(m_mutex);
        m_presses.push_back({button, point});
        m_changed.notify_all();
    }

    // Keeps presses (and wake-ups) from the hook's wait until release_presses(): presses
    // made meanwhile come out first, as those the desktop queued before a stop would.
    void hold_presses()
    {
        std::lock_guard lock(m_mutex);
        m_hold_presses = true;
    }
    void release_presses()
    {
        std::lock_guard lock(m_mutex);
        m_hold_presses = false;
        m_changed.notify_all();
    }

    // Installs fail with the message until it is reset with nullopt.
    void fail_installs_with(std::optional<std::string> message)
    {
        std::lock_guard lock(m_mutex);
        m_install_failure = std::move(message);
    }

    // Holds the next install until release_install(), as a slow system would.
    void hold_installs()
    {
        std::lock_guard lock(m_mutex);
        m_hold_installs = true;
    }
    void release_installs()
    {
        std::lock_guard lock(m_mutex);
        m_hold_installs = false;
        m_changed.notify_all();
    }

    int installs() const
    {
        std::lock_guard lock(m_mutex);
        return m_installs;
    }
    int live_hooks() const
    {
        std::lock_guard lock(m_mutex);
        return m_live;
    }
    int most_live_hooks() const
    {
        std::lock_guard lock(m_mutex);
        return m_most_live;
    }
    std::size_t unread_presses() const
    {
        std::lock_guard lock(m_mutex);
        return m_presses.size();
    }

    hostra::Result<std::unique_ptr<mouse_hook::InstalledMouseHook>> install() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_hold_installs; });
        if (m_install_failure)
            return hostra::make_error(*m_install_failure);
        ++m_installs;
        ++m_live;
        m_most_live = std::max(m_most_live, m_live);
        return std::unique_ptr<mouse_hook::InstalledMouseHook>(new Hook(*this));
    }

private:
    class Hook final : public mouse_hook::InstalledMouseHook {
    public:
        explicit Hook(FakeMouseHookBackend& backend) : m_backend(backend) { }
        ~Hook() override
        {
            std::lock_guard lock(m_backend.m_mutex);
            --m_backend.m_live;
        }
        mouse_hook::HookWait wait() override
        {
            std::unique_lock lock(m_backend.m_mutex);
            m_backend.m_changed.wait(lock, [&] {
                return !m_backend.m_hold_presses && (m_woken || !m_backend.m_presses.empty());
            });
            if (!m_backend.m_presses.empty()) {
                auto press = m_backend.m_presses.front();
                m_backend.m_presses.pop_front();
                return {mouse_hook::HookWait::Outcome::Pressed, press};
            }
            m_woken = false;
            return {mouse_hook::HookWait::Outcome::Woken, {}};
        }
        void wake() override
        {
            std::lock_guard lock(m_backend.m_mutex);
            m_woken = true;
            m_backend.m_changed.notify_all();
        }

    private:
        FakeMouseHookBackend& m_backend;
        bool m_woken = false;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<mouse_hook::MouseButtonPress> m_presses;
    std::optional<std::string> m_install_failure;
    bool m_hold_installs = false;
    bool m_hold_presses = false;
    int m_installs = 0;
    int m_live = 0;
    int m_most_live = 0;
};

} // namespace tide::testing
