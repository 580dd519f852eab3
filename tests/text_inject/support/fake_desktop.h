#pragma once

#include "support/journal.h"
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
    // Asked between two typed characters whether the user pressed a key since the watch
    // began (with the calls sent so far); never, unless set.
    std::function<bool(std::size_t calls_sent)> user_key;

    void watch_user_keys() override { m_journal->add("watch_user_keys"); }
    bool user_pressed_a_key() override { return user_key && user_key(calls.size()); }
    std::size_t send_input(std::span<const text_inject::KeyboardEvent> events) override
    {
        calls.emplace_back(events.begin(), events.end());
        m_journal->add(fmt::format("send_input {}", events.size()));
        return inserted_count ? inserted_count(events) : events.size();
    }

private:
    std::shared_ptr<Journal> m_journal;
};

// Time that moves only when a test (or the manual timer) moves it.
class FakeClock final : public text_inject::Clock {
public:
    std::chrono::steady_clock::time_point time = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
    std::chrono::steady_clock::time_point now() override { return time; }
};

class FakeClipboard final : public text_inject::Clipboard {
public:
    FakeClipboard(std::shared_ptr<Journal> journal, std::shared_ptr<FakeClock> clock)
        : m_journal(std::move(journal))
        , m_clock(std::move(clock))
    {
    }

    // How long after each write the target window fetches the text; never when unset.
    std::optional<std::chrono::milliseconds> fetch_after = std::chrono::milliseconds(0);
    // What the clipboard manager does with the clipboard at quit.
    text_inject::HandOverOutcome hand_over = text_inject::HandOverOutcome::NothingHeld;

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
    text_inject::SelectionContent read_text(text_inject::Selection selection, std::size_t limit) override
    {
        m_journal->add(fmt::format("{} read text", name(selection)));
        text_inject::SelectionContent text = held(selection);
        std::erase_if(text.forms, [](const auto& form) { return form.target != "UTF8_STRING"; });
        if (text_inject::text_form(text).size() > limit)
            return {text.state, {}, {"UTF8_STRING (too large)"}, text.ours};
        return text;
    }
    std::optional<text_inject::ClipboardWriteFailure> write_text(text_inject::Selection selection,
                                                                 std::string_view text) override
    {
        m_journal->add(fmt::format("{} write \"{}\"", name(selection), text));
        if (write_failure)
            return write_failure;
        held(selection) = text_content(std::string(text));
        held(selection).ours = true;
        written_at(selection) = m_clock->time;
        return std::nullopt;
    }
    text_inject::PutBackOutcome put_back(text_inject::Selection selection,
                                         const text_inject::SelectionContent& saved) override
    {
        m_journal->add(fmt::format("{} put back \"{}\"", name(selection), text_inject::text_form(saved)));
        if (write_failure)
            return text_inject::PutBackOutcome::Failed;
        if (!held(selection).ours)
            return text_inject::PutBackOutcome::TakenMeanwhile;
        held(selection) = {saved.forms.empty() ? text_inject::SelectionContent::State::Empty
                                               : text_inject::SelectionContent::State::Held,
                           saved.forms, {}, !saved.forms.empty()};
        written_at(selection).reset();
        return text_inject::PutBackOutcome::Restored;
    }
    // A wait moves the clock on as far as it waited.
    std::optional<std::chrono::steady_clock::time_point> fetched_by(text_inject::Selection selection,
                                                                   text_inject::WindowHandle,
                                                                   std::chrono::milliseconds wait) override
    {
        if (!fetch_after || !written_at(selection)) {
            m_clock->time += wait;
            return std::nullopt;
        }
        auto fetch = *written_at(selection) + *fetch_after;
        if (fetch > m_clock->time + wait) {
            m_clock->time += wait;
            return std::nullopt;
        }
        m_clock->time = std::max(m_clock->time, fetch);
        return fetch;
    }
    text_inject::HandOverOutcome hand_over_to_manager() override
    {
        m_journal->add("clipboard hand over");
        return hand_over;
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
    std::optional<std::chrono::steady_clock::time_point>& written_at(text_inject::Selection selection)
    {
        return selection == text_inject::Selection::Primary ? m_primary_written : m_clipboard_written;
    }

    std::shared_ptr<Journal> m_journal;
    std::shared_ptr<FakeClock> m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_clipboard_written, m_primary_written;
};

class FakeWindowSystem final : public text_inject::WindowSystem {
public:
    explicit FakeWindowSystem(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) { }

    // Some window has the focus unless a test says otherwise, as on a desktop in use.
    std::optional<text_inject::WindowHandle> foreground = 0x100;
    // Windows closed since they were saved: activating them fails.
    std::set<text_inject::WindowHandle> closed;
    std::optional<hostra::ScreenPoint> cursor;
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
    std::optional<hostra::ScreenPoint> cursor_position() override { return cursor; }

private:
    std::shared_ptr<Journal> m_journal;
};


// Keeps the one waiting task until the test lets the delay pass (the clock moves on by
// it); scheduling again replaces it, as the real timer does.
class ManualTimer final : public text_inject::RestoreTimer {
public:
    ManualTimer(std::shared_ptr<Journal> journal, std::shared_ptr<FakeClock> clock)
        : m_journal(std::move(journal))
        , m_clock(std::move(clock))
    {
    }
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        m_journal->add(fmt::format("restore in {}", delay.count()));
        m_task = std::move(task);
        m_delay = delay;
    }
    std::size_t pending() const { return m_task ? 1 : 0; }
    void elapse()
    {
        auto task = std::move(m_task);
        m_task = nullptr;
        m_clock->time += m_delay;
        if (task)
            task();
    }
    // Lets every delay pass until nothing waits any more.
    void elapse_all()
    {
        while (m_task)
            elapse();
    }

private:
    std::shared_ptr<Journal> m_journal;
    std::shared_ptr<FakeClock> m_clock;
    std::function<void()> m_task;
    std::chrono::milliseconds m_delay {0};
};

struct FakeDesktop {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeKeyboard> keyboard = std::make_shared<FakeKeyboard>(journal);
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(journal, clock);
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>(journal);
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>(journal);
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>(journal, clock);

    text_inject::Desktop desktop() const { return {keyboard, clipboard, windows, sleeper, timer, clock}; }
};

} // namespace tide::testing
