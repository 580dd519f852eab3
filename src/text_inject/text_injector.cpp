#include "text_inject/text_injector.h"

#include "hostra/log.h"
#include "text_inject/clipboard_text.h"
#include "text_inject/paste_gesture.h"
#include "text_inject/unicode_text.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace tide::text_inject {

using namespace std::chrono_literals;

namespace {

// A press and a release per UTF-16 code unit of the character.
std::vector<KeyboardEvent> unicode_key_events(char32_t character)
{
    auto units = utf16_units(character);
    std::vector<KeyboardEvent> events;
    for (std::size_t i = 0; i < units.count; ++i) {
        events.push_back({0, units.units[i], KEYEVENTF_UNICODE});
        events.push_back({0, units.units[i], KEYEVENTF_UNICODE | KEYEVENTF_KEYUP});
    }
    return events;
}

constexpr std::string_view focus_not_restored = "Failed to restore window focus";
constexpr std::string_view paste_refused = "Paste keystrokes were not accepted";

} // namespace

TextInjector::TextInjector(Desktop desktop, FocusTracker& focus)
    : m_desktop(std::move(desktop))
    , m_focus(focus)
{
}

hostra::Result<void> TextInjector::inject_text(std::string_view text, std::string_view method, bool restore_focus)
{
    hostra::log_out(
        fmt::format("[TextInject] inject_text called with {} chars, method: {}", count_characters(text), method));
    if (is_blank(text)) {
        hostra::log_out("[TextInject] Empty text, skipping injection");
        return {};
    }
    // The text goes on as received, its own leading and trailing white space included.
    if (method == "typing")
        return inject_text_by_typing(text, restore_focus);
    return inject_text_by_clipboard(text, restore_focus);
}

TextInjector::Target TextInjector::bring_back_target(bool restore_focus)
{
    if (restore_focus) {
        switch (m_focus.restore_saved_window()) {
        case FocusRestore::Restored:
            return {true, m_focus.saved_window()};
        case FocusRestore::Failed:
            return {false, std::nullopt};
        case FocusRestore::NothingSaved:
            break;
        }
    }
    return {true, m_desktop.windows->foreground_window()};
}

hostra::Result<void> TextInjector::leave_on_clipboard(std::string_view text, std::string_view reason)
{
    // The user's words are not lost: they wait on the clipboard, and no restore may
    // take them away again.
    forget_pending_restore();
    HOSTRA_TRY(set_clipboard_text(*m_desktop.clipboard, Selection::Clipboard, text));
    hostra::log_out(fmt::format("[TextInject] Text not inserted ({}): it is left on the clipboard", reason));
    return hostra::make_error(std::string(reason));
}

hostra::Result<void> TextInjector::inject_text_by_typing(std::string_view text, bool restore_focus)
{
    hostra::log_out("[TextInject] Using typing method");
    auto characters = decode_utf8(text);
    std::size_t count = characters.size();
    hostra::log_out(fmt::format("[TextInject] inject_text_by_typing called with {} chars", count));

    // Typed keys go to the focused window, or with the focus on the root window to the
    // one under the pointer: the saved window must have the focus first.
    if (!bring_back_target(restore_focus).may_insert)
        return leave_on_clipboard(text, focus_not_restored);

    for (std::size_t i = 0; i < count; ++i) {
        auto events = unicode_key_events(characters[i]);
        std::size_t sent = m_desktop.keyboard->send_input(events);
        if (sent != events.size()) {
            hostra::log_out(fmt::format("[TextInject] Warning: Only sent {} events for character '{}'", sent,
                                        encode_utf8(characters[i])));
        }
        if ((i + 1) % 10 == 0 || i + 1 == count)
            hostra::log_out(fmt::format("[TextInject] Typed {} of {} characters", i + 1, count));
        m_desktop.sleeper->sleep_for(2ms);
    }
    hostra::log_out(fmt::format("[TextInject] Finished typing {} characters", count));
    return {};
}

hostra::Result<void> TextInjector::inject_text_by_clipboard(std::string_view text, bool restore_focus)
{
    hostra::log_out("[TextInject] Using clipboard method");
    // The dictated text itself stays out of the log: standard output of a desktop program
    // ends in the system journal, and dictation is the user's private content.
    hostra::log_out(fmt::format("[TextInject] Injecting text: {} chars", count_characters(text)));

    ClipboardBackup clipboard_backup = backup_unless_restore_pending(Selection::Clipboard);
    Target target = bring_back_target(restore_focus);
    if (!target.may_insert)
        return leave_on_clipboard(text, focus_not_restored);
    HOSTRA_TRY(set_clipboard_text(*m_desktop.clipboard, Selection::Clipboard, text));

    std::optional<WindowClass> window_class;
    if (target.window)
        window_class = m_desktop.windows->window_class(*target.window);
    PasteGesture gesture = paste_gesture_for(window_class);
    // A terminal's Ctrl+Shift+V may be the dictation hotkey itself (or another program's
    // shortcut), which would catch the paste. Terminals paste PRIMARY with Shift+Insert.
    if (gesture == PasteGesture::CtrlShiftV
        && m_desktop.keyboard->is_global_shortcut(paste_key_events(gesture))) {
        hostra::log_out("[TextInject] Ctrl+Shift+V is a global shortcut: pasting with Shift+Insert instead");
        gesture = PasteGesture::ShiftInsert;
    }
    hostra::log_out(fmt::format("[TextInject] Paste gesture: {} (window class: {})", gesture_name(gesture),
                                window_class ? window_class->class_name : "unknown"));

    std::optional<ClipboardBackup> primary_backup;
    if (pastes_primary_selection(gesture)) {
        primary_backup = backup_unless_restore_pending(Selection::Primary);
        if (auto set = set_clipboard_text(*m_desktop.clipboard, Selection::Primary, text); !set)
            return leave_on_clipboard(text, set.error());
    }

    auto events = paste_key_events(gesture);
    std::size_t sent = m_desktop.keyboard->send_input(events);
    hostra::log_out(fmt::format("[TextInject] SendInput sent {} events", sent));
    if (sent != events.size())
        return leave_on_clipboard(text, paste_refused);

    restore_clipboard_later(std::move(clipboard_backup), std::move(primary_backup));
    return {};
}

ClipboardBackup TextInjector::backup_unless_restore_pending(Selection selection)
{
    ClipboardBackup backup = backup_selection(*m_desktop.clipboard, selection);
    std::lock_guard lock(m_pending->mutex);
    auto& pending = selection == Selection::Primary ? m_pending->primary : m_pending->clipboard;
    if (!pending)
        return backup;
    // A paste within the restore delay of another finds its own dictated text there (or
    // cannot tell): the user's content is still the one waiting to go back. What the user
    // copied in between is theirs, and becomes the backup.
    bool holds_our_text = backup.ours || backup.state == SelectionContent::State::Unreachable;
    if (!holds_our_text)
        return backup;
    hostra::log_out("[TextInject] Keeping the clipboard backup of the paste before");
    return *pending;
}

void TextInjector::forget_pending_restore()
{
    std::lock_guard lock(m_pending->mutex);
    m_pending->clipboard.reset();
    m_pending->primary.reset();
}

void TextInjector::restore_clipboard_later(ClipboardBackup clipboard, std::optional<ClipboardBackup> primary)
{
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->clipboard = std::move(clipboard);
        // A PRIMARY selection set by the paste before, and not by this one, is still owed.
        if (primary)
            m_pending->primary = std::move(primary);
    }
    m_desktop.restore_timer->schedule(
        restore_delay, [clipboard = m_desktop.clipboard, pending = m_pending] {
            std::optional<ClipboardBackup> due_clipboard, due_primary;
            {
                std::lock_guard lock(pending->mutex);
                due_clipboard.swap(pending->clipboard);
                due_primary.swap(pending->primary);
            }
            if (due_clipboard)
                restore_selection(*clipboard, Selection::Clipboard, *due_clipboard);
            if (due_primary)
                restore_selection(*clipboard, Selection::Primary, *due_primary);
        });
}

} // namespace tide::text_inject
