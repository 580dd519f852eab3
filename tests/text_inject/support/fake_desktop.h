#pragma once

#include "text_inject/desktop.h"
#include "text_inject/focus_tracker.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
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

class FakeKeyboard final : public text_inject::Keyboard {
public:
    explicit FakeKeyboard(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }

    std::vector<std::vector<text_inject::KeyboardEvent>> calls;
    // How many events a call reports as inserted; all of them unless set.
    std::function<std::size_t(std::span<const text_inject::KeyboardEvent>)> inserted_count;

    std::size_t send_input(std::span<const text_inject::KeyboardEvent> events) override
    {
        calls.emplace_back(events.begin(), events.end());
        m_journal->add(fmt::format("send_input {}", events.size()));
        return inserted_count ? inserted_count(events) : events.size();
    }

private:
    std::shared_ptr<Journal> m_journal;
};

class FakeClipboard final : public text_inject::Clipboard {
public:
    explicit FakeClipboard(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }

    // What a read finds; a successful write replaces it by the written text.
    text_inject::ClipboardRead content {text_inject::ClipboardReadStatus::NoText, {}};
    std::optional<text_inject::ClipboardWriteFailure> write_failure;

    text_inject::ClipboardRead read_text() override
    {
        m_journal->add("clipboard read");
        return content;
    }
    std::optional<text_inject::ClipboardWriteFailure> write_text(std::string_view text) override
    {
        m_journal->add(fmt::format("clipboard write \"{}\"", text));
        if (write_failure)
            return write_failure;
        content = {text_inject::ClipboardReadStatus::Text, std::string(text)};
        return std::nullopt;
    }

private:
    std::shared_ptr<Journal> m_journal;
};

class FakeWindowSystem final : public text_inject::WindowSystem {
public:
    explicit FakeWindowSystem(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }

    std::optional<text_inject::WindowHandle> foreground;
    // Windows closed since they were saved: activating them fails.
    std::set<text_inject::WindowHandle> closed;
    std::optional<text_inject::ScreenPoint> cursor;

    std::optional<text_inject::WindowHandle> foreground_window() override { return foreground; }
    bool activate(text_inject::WindowHandle window) override
    {
        m_journal->add("activate " + text_inject::format_window_handle(window));
        if (closed.count(window))
            return false;
        foreground = window;
        return true;
    }
    std::optional<text_inject::ScreenPoint> cursor_position() override { return cursor; }

private:
    std::shared_ptr<Journal> m_journal;
};

class RecordingSleeper final : public text_inject::Sleeper {
public:
    explicit RecordingSleeper(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        m_journal->add(fmt::format("sleep {}", duration.count()));
    }

private:
    std::shared_ptr<Journal> m_journal;
};

// Keeps the one waiting task until the test lets the delay pass; scheduling again
// replaces it, as the real timer does.
class ManualTimer final : public text_inject::RestoreTimer {
public:
    explicit ManualTimer(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        m_journal->add(fmt::format("restore in {}", delay.count()));
        m_task = std::move(task);
    }
    std::size_t pending() const { return m_task ? 1 : 0; }
    void elapse()
    {
        auto task = std::move(m_task);
        m_task = nullptr;
        if (task)
            task();
    }

private:
    std::shared_ptr<Journal> m_journal;
    std::function<void()> m_task;
};

struct FakeDesktop {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeKeyboard> keyboard = std::make_shared<FakeKeyboard>(journal);
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(journal);
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>(journal);
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>(journal);
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>(journal);

    text_inject::Desktop desktop() const { return {keyboard, clipboard, windows, sleeper, timer}; }
};

} // namespace tide::testing
