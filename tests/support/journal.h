#pragma once

#include "hostra/sleeper.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tide::testing {

// What the fakes were asked to do, in order, across all of them, so a test can check
// the order of reads, focus changes, pauses, writes and keystrokes.
class Journal {
public:
    // Runs on the recording thread for each entry, once it is recorded.
    std::function<void(const std::string& entry)> on_add;

    void add(std::string entry)
    {
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(entry);
        }
        if (on_add)
            on_add(entry);
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Pauses written down instead of waited for.
class RecordingSleeper final : public hostra::Sleeper {
public:
    explicit RecordingSleeper(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        m_journal->add(fmt::format("sleep {}", duration.count()));
    }

private:
    std::shared_ptr<Journal> m_journal;
};

} // namespace tide::testing
