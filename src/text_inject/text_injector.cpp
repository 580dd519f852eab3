#include "text_inject/text_injector.h"

#include "hostra/log.h"
#include "text_inject/clipboard_text.h"
#include "text_inject/paste_gesture.h"
#include "text_inject/restore_decision.h"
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
constexpr std::string_view no_window = "No window to insert into";
constexpr std::string_view typing_stopped = "Typing stopped at a key press";
constexpr std::string_view still_typing = "An earlier text is still being typed";

// The later of the target's fetches from the selections the paste filled.
std::optional<std::chrono::steady_clock::time_point> fetched_at(Clipboard& clipboard, WindowHandle target,
                                                                bool with_primary, std::chrono::milliseconds wait)
{
    auto fetched = clipboard.fetched_by(Selection::Clipboard, target, with_primary ? 0ms : wait);
    if (!with_primary)
        return fetched;
    auto from_primary = clipboard.fetched_by(Selection::Primary, target, fetched ? 0ms : wait);
    if (!fetched || (from_primary && *from_primary > *fetched))
        return from_primary;
    return fetched;
}

} // namespace

TextInjector::TextInjector(Desktop desktop, FocusTracker& focus)
    : m_desktop(std::move(desktop))
    , m_focus(focus)
{
}

TextInjector::~TextInjector()
{
    if (m_typist.joinable()) {
        m_typist.request_stop();
        m_typist.join();
    }
}

void TextInjector::inject_text(std::string_view text, std::string_view method, bool restore_focus,
                               InsertionDone done)
{
    hostra::log_out(
        fmt::format("[TextInject] inject_text called with {} chars, method: {}", count_characters(text), method));
    if (is_blank(text)) {
        hostra::log_out("[TextInject] Empty text, skipping injection");
        return done(InsertionOutcome::Nothing);
    }
    // A backspace typed deletes the user's text, an escape pasted into a terminal starts a
    // control sequence: no C0 control but tab and line feed reaches a target.
    auto clean = without_control_characters(text);
    if (clean.dropped > 0)
        hostra::log_out(fmt::format("[TextInject] Dropped {} control characters from the text", clean.dropped));
    // Keys of a second insertion, or a focus change for it, would land in the middle of
    // the text being typed: this one waits on the clipboard instead.
    if (m_typing)
        return done(leave_on_clipboard(clean.text, still_typing));
    // The text goes on as received otherwise, its own leading and trailing white space included.
    if (method == "typing")
        return inject_text_by_typing(clean.text, restore_focus, std::move(done));
    done(inject_text_by_clipboard(clean.text, restore_focus));
}

TextInjector::Target TextInjector::bring_back_target(bool restore_focus)
{
    if (restore_focus) {
        switch (m_focus.restore_saved_window()) {
        case FocusRestore::Restored:
            if (auto saved = m_focus.saved_window())
                return {saved, {}};
            break;
        case FocusRestore::Failed:
            return {std::nullopt, focus_not_restored};
        case FocusRestore::NothingSaved:
            break;
        }
    }
    // A click on the bare desktop leaves no window with the focus: keys sent now would
    // land nowhere, or in whatever window is under the pointer.
    if (auto focused = m_desktop.windows->foreground_window())
        return {focused, {}};
    hostra::log_out("[TextInject] Warning: No window has the focus");
    return {std::nullopt, no_window};
}

hostra::Result<InsertionOutcome> TextInjector::leave_on_clipboard(std::string_view text, std::string_view reason)
{
    // The user's words are not lost: they wait on the clipboard, and no restore may
    // take them away again.
    forget_pending_restore();
    HOSTRA_TRY(set_clipboard_text(*m_desktop.clipboard, Selection::Clipboard, text));
    hostra::log_out(fmt::format("[TextInject] Text not inserted ({}): it is left on the clipboard", reason));
    return hostra::make_error(std::string(reason));
}

void TextInjector::inject_text_by_typing(std::string_view text, bool restore_focus, InsertionDone done)
{
    hostra::log_out("[TextInject] Using typing method");
    auto characters = decode_utf8(text);
    hostra::log_out(fmt::format("[TextInject] inject_text_by_typing called with {} chars", characters.size()));

    // Typed keys go to the focused window, or with the focus on the root window to the
    // one under the pointer: the saved window must have the focus first.
    if (Target target = bring_back_target(restore_focus); !target.window)
        return done(leave_on_clipboard(text, target.refusal));

    // Keys the user pressed before now (the hotkey that ended the dictation) are theirs
    // to finish; only a press during the typing stops it.
    m_desktop.keyboard->watch_user_keys();
    m_typing = true;
    if (m_typist.joinable())
        m_typist.join();
    m_typist = std::jthread([this, characters = std::move(characters), done = std::move(done)](
                                std::stop_token stop) mutable {
        type_characters(stop, std::move(characters), std::move(done));
    });
}

void TextInjector::type_characters(std::stop_token stop, std::u32string characters, InsertionDone done)
{
    std::size_t count = characters.size();
    std::size_t typed = 0;
    // A key the user presses meanwhile (the hotkey, Escape) would mix with the typed ones,
    // or reach the target with a modifier of theirs: typing stops between two characters,
    // so what landed is a prefix of the text, and the rest waits on the clipboard.
    for (; typed < count && !stop.stop_requested() && !m_desktop.keyboard->user_pressed_a_key(); ++typed) {
        auto events = unicode_key_events(characters[typed]);
        std::size_t sent = m_desktop.keyboard->send_input(events);
        if (sent != events.size()) {
            hostra::log_out(fmt::format("[TextInject] Warning: Only sent {} events for character '{}'", sent,
                                        encode_utf8(characters[typed])));
        }
        if ((typed + 1) % 10 == 0 || typed + 1 == count)
            hostra::log_out(fmt::format("[TextInject] Typed {} of {} characters", typed + 1, count));
        m_desktop.sleeper->sleep_for(2ms);
    }
    hostra::Result<InsertionOutcome> outcome = InsertionOutcome::Typed;
    if (typed == count) {
        hostra::log_out(fmt::format("[TextInject] Finished typing {} characters", count));
    } else {
        hostra::log_out(fmt::format("[TextInject] Typing stopped at a key press after {} of {} characters", typed,
                                    count));
        outcome = leave_on_clipboard(encode_utf8(std::u32string_view(characters).substr(typed)), typing_stopped);
    }
    m_typing = false;
    done(std::move(outcome));
}

hostra::Result<InsertionOutcome> TextInjector::inject_text_by_clipboard(std::string_view text, bool restore_focus)
{
    hostra::log_out("[TextInject] Using clipboard method");
    // The dictated text itself stays out of the log: standard output of a desktop program
    // ends in the system journal, and dictation is the user's private content.
    hostra::log_out(fmt::format("[TextInject] Injecting text: {} chars", count_characters(text)));

    ClipboardBackup clipboard_backup = backup_unless_restore_pending(Selection::Clipboard);
    Target target = bring_back_target(restore_focus);
    if (!target.window)
        return leave_on_clipboard(text, target.refusal);
    HOSTRA_TRY(set_clipboard_text(*m_desktop.clipboard, Selection::Clipboard, text));

    std::optional<WindowClass> window_class = m_desktop.windows->window_class(*target.window);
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
    bool with_primary = pastes_primary_selection(gesture);
    if (with_primary) {
        primary_backup = backup_unless_restore_pending(Selection::Primary);
        if (auto set = set_clipboard_text(*m_desktop.clipboard, Selection::Primary, text); !set)
            return leave_on_clipboard(text, set.error());
    }

    auto events = paste_key_events(gesture);
    std::size_t sent = m_desktop.keyboard->send_input(events);
    hostra::log_out(fmt::format("[TextInject] SendInput sent {} events", sent));
    if (sent != events.size())
        return leave_on_clipboard(text, paste_refused);

    restore_clipboard_later(std::move(clipboard_backup), std::move(primary_backup), *target.window);
    if (!fetched_at(*m_desktop.clipboard, *target.window, with_primary, confirm_wait)) {
        hostra::log_out("[TextInject] The window has not fetched the paste yet: the text stays on the clipboard "
                        "until it does");
        return InsertionOutcome::Unconfirmed;
    }
    return InsertionOutcome::Pasted;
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

void TextInjector::hand_over_clipboard()
{
    std::optional<ClipboardBackup> due_clipboard, due_primary;
    {
        std::lock_guard lock(m_pending->mutex);
        due_clipboard.swap(m_pending->clipboard);
        due_primary.swap(m_pending->primary);
    }
    if (due_clipboard)
        restore_selection(*m_desktop.clipboard, Selection::Clipboard, *due_clipboard);
    if (due_primary)
        restore_selection(*m_desktop.clipboard, Selection::Primary, *due_primary);
    switch (m_desktop.clipboard->hand_over_to_manager()) {
    case HandOverOutcome::TakenByManager:
        hostra::log_out("[TextInject] Handed the clipboard over to the clipboard manager");
        break;
    case HandOverOutcome::NoManager:
        // X keeps no selection whose owner is gone: without a manager there is no way to
        // keep it.
        hostra::log_out("[TextInject] No clipboard manager took the clipboard: it is empty once the program ends");
        break;
    case HandOverOutcome::NothingHeld:
        break;
    }
}

void TextInjector::restore_clipboard_later(ClipboardBackup clipboard, std::optional<ClipboardBackup> primary,
                                           WindowHandle target)
{
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->clipboard = std::move(clipboard);
        // A PRIMARY selection set by the paste before, and not by this one, is still owed.
        if (primary)
            m_pending->primary = std::move(primary);
        m_pending->target = target;
        m_pending->pasted_at = m_desktop.clock->now();
    }
    m_desktop.restore_timer->schedule(RestoreTiming::earliest,
                                      [desktop = m_desktop, pending = m_pending] { look_at_restore(desktop, pending); });
}

void TextInjector::look_at_restore(Desktop desktop, std::shared_ptr<PendingRestore> pending)
{
    std::optional<ClipboardBackup> due_clipboard, due_primary;
    {
        std::lock_guard lock(pending->mutex);
        if (!pending->clipboard && !pending->primary)
            return;
        auto fetched = fetched_at(*desktop.clipboard, pending->target, pending->primary.has_value(), 0ms);
        auto now = desktop.clock->now();
        RestoreStep step = decide_restore(now, pending->pasted_at, fetched);
        if (step.kind == RestoreStep::Kind::WaitUntil) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(step.until - now);
            desktop.restore_timer->schedule(wait, [desktop, pending] { look_at_restore(desktop, pending); });
            return;
        }
        due_clipboard.swap(pending->clipboard);
        due_primary.swap(pending->primary);
        if (step.kind == RestoreStep::Kind::LeaveTextOnClipboard) {
            hostra::log_out(fmt::format("[TextInject] The window never fetched the paste in {} s: the text is left "
                                        "on the clipboard, the original clipboard is not put back",
                                        std::chrono::duration_cast<std::chrono::seconds>(RestoreTiming::fetch_limit)
                                            .count()));
            return;
        }
    }
    if (due_clipboard)
        restore_selection(*desktop.clipboard, Selection::Clipboard, *due_clipboard);
    if (due_primary)
        restore_selection(*desktop.clipboard, Selection::Primary, *due_primary);
}

} // namespace tide::text_inject
