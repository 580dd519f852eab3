#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tide::audio {

// The input device the user chose in the settings, held in memory only: none until the
// page sets one, and never cleared. Each access holds the lock only for the copy.
class SelectedDevice {
public:
    std::optional<std::string> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_name;
    }
    void set(std::string name)
    {
        std::lock_guard lock(m_mutex);
        m_name = std::move(name);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_name;
};

// The process-wide choice the application's commands share.
SelectedDevice& process_selected_device();

} // namespace tide::audio
