#include "text_inject/text_injector.h"

#include "hostra/log.h"
#include "text_inject/clipboard_text.h"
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

constexpr std::array<KeyboardEvent, 4> ctrl_v_events {{
    {VK_CONTROL, 0, 0},
    {VK_V, 0, 0},
    {VK_V, 0, KEYEVENTF_KEYUP},
    {VK_CONTROL, 0, KEYEVENTF_KEYUP},
}};

} // namespace

TextInjector::TextInjector(Desktop desktop, FocusTracker& focus)
    : m_desktop(std::move(desktop))
    , m_focus(focus)
{
}

hostra::Result<void> TextInjector::inject_text(std::string_view text, std::string_view method)
{
    hostra::log_out(
        fmt::format("[TextInject] inject_text called with {} chars, method: {}", count_characters(text), method));
    if (is_blank(text)) {
        hostra::log_out("[TextInject] Empty text, skipping injection");
        return {};
    }
    // The text goes on as received, its own leading and trailing white space included.
    if (method == "typing") {
        inject_text_by_typing(text);
        return {};
    }
    return inject_text_by_clipboard(text);
}

void TextInjector::inject_text_by_typing(std::string_view text)
{
    hostra::log_out("[TextInject] Using typing method");
    auto characters = decode_utf8(text);
    std::size_t count = characters.size();
    hostra::log_out(fmt::format("[TextInject] inject_text_by_typing called with {} chars", count));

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
}

hostra::Result<void> TextInjector::inject_text_by_clipboard(std::string_view text)
{
    hostra::log_out("[TextInject] Using clipboard method");
    // The dictated text itself stays out of the log: standard output of a desktop program
    // ends in the system journal, and dictation is the user's private content.
    hostra::log_out(fmt::format("[TextInject] Injecting text: {} chars", count_characters(text)));

    ClipboardBackup backup = backup_unless_restore_pending();
    m_focus.restore_saved_window();
    HOSTRA_TRY(set_clipboard_text(*m_desktop.clipboard, text));

    std::size_t sent = m_desktop.keyboard->send_input(ctrl_v_events);
    hostra::log_out(fmt::format("[TextInject] SendInput sent {} events", sent));

    restore_clipboard_later(std::move(backup), text);
    return {};
}

ClipboardBackup TextInjector::backup_unless_restore_pending()
{
    ClipboardBackup backup = backup_clipboard_text(*m_desktop.clipboard);
    std::lock_guard lock(m_pending->mutex);
    if (!m_pending->backup)
        return backup;
    // A paste within the restore delay of another finds our own dictated text on the
    // clipboard (or cannot tell): the user's text is still the one waiting to go back.
    // Text the user copied in between is theirs, and becomes the backup.
    bool holds_our_text = !backup || *backup == encode_utf8(decode_utf8(m_pending->dictated));
    if (!holds_our_text)
        return backup;
    hostra::log_out("[TextInject] Keeping the clipboard backup of the paste before");
    return *m_pending->backup;
}

void TextInjector::restore_clipboard_later(ClipboardBackup backup, std::string_view dictated)
{
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->backup = std::move(backup);
        m_pending->dictated = std::string(dictated);
    }
    m_desktop.restore_timer->schedule(
        restore_delay, [clipboard = m_desktop.clipboard, pending = m_pending] {
            std::optional<ClipboardBackup> due;
            {
                std::lock_guard lock(pending->mutex);
                due.swap(pending->backup);
            }
            if (due)
                restore_clipboard(*clipboard, std::move(*due));
        });
}

} // namespace tide::text_inject
