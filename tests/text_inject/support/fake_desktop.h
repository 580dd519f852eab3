#pragma once

#include "text_inject/clipboard_text.h"
#include "text_inject/desktop.h"
#include "text_inject/focus_tracker.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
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

    // The combinations some program has taken as global shortcuts.
    std::vector<std::vector<text_inject::KeyboardEvent>> global_shortcuts;

    bool is_global_shortcut(std::span<const text_inject::KeyboardEvent> combination) override
    {
        return std::find_if(global_shortcuts.begin(), global_shortcuts.end(), [&](const auto& taken) {
                   return std::equal(taken.begin(), taken.end(), combination.begin(), combination.end());
               }) != global_shortcuts.end();
    }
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

    // What a save of CLIPBOARD finds; a write or a put-back replaces it.
    text_inject::SelectionContent content;
    // The same for PRIMARY, whose journal entries say "primary" in place of "clipboard".
    text_inject::SelectionContent primary;
    std::optional<text_inject::ClipboardWriteFailure> write_failure;

    // Content another program holds in the one text form.
    static text_inject::SelectionContent text_content(std::string text)
    {
        return {text_inject::SelectionContent::State::Held, {{"UTF8_STRING", "UTF8_STRING", 8, std::move(text)}}, {},
                false};
    }
    std::string text(text_inject::Selection selection = text_inject::Selection::Clipboard)
    {
        return text_inject::text_form(held(selection));
    }

    text_inject::SelectionContent save(text_inject::Selection selection) override
    {
        m_journal->add(fmt::format("{} read", name(selection)));
        return held(selection);
    }
    std::optional<text_inject::ClipboardWriteFailure> write_text(text_inject::Selection selection,
                                                                 std::string_view text) override
    {
        m_journal->add(fmt::format("{} write \"{}\"", name(selection), text));
        if (write_failure)
            return write_failure;
        held(selection) = text_content(std::string(text));
        held(selection).ours = true;
        return std::nullopt;
    }
    std::optional<text_inject::ClipboardWriteFailure> put_back(text_inject::Selection selection,
                                                               const text_inject::SelectionContent& saved) override
    {
        m_journal->add(fmt::format("{} put back \"{}\"", name(selection), text_inject::text_form(saved)));
        if (write_failure)
            return write_failure;
        held(selection) = {saved.forms.empty() ? text_inject::SelectionContent::State::Empty
                                               : text_inject::SelectionContent::State::Held,
                           saved.forms, {}, !saved.forms.empty()};
        return std::nullopt;
    }

private:
    static const char* name(text_inject::Selection selection)
    {
        return selection == text_inject::Selection::Primary ? "primary" : "clipboard";
    }
    text_inject::SelectionContent& held(text_inject::Selection selection)
    {
        return selection == text_inject::Selection::Primary ? primary : content;
    }

    std::shared_ptr<Journal> m_journal;
};

class FakeWindowSystem final : public text_inject::WindowSystem {
public:
    explicit FakeWindowSystem(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }

    std::optional<text_inject::WindowHandle> foreground;
    // Windows closed since they were saved: activating them fails.
    std::set<text_inject::WindowHandle> closed;
    std::optional<text_inject::ScreenPoint> cursor;
    std::map<text_inject::WindowHandle, text_inject::WindowClass> classes;
    std::set<text_inject::WindowHandle> own;

    std::optional<text_inject::WindowHandle> foreground_window() override { return foreground; }
    std::optional<text_inject::WindowClass> window_class(text_inject::WindowHandle window) override
    {
        auto found = classes.find(window);
        if (found == classes.end())
            return std::nullopt;
        return found->second;
    }
    bool is_own_window(text_inject::WindowHandle window) override { return own.count(window) > 0; }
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
