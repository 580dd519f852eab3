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
    hostra::log_out(fmt::format("[TextInject] Injecting text: \"{}\"", text));

    ClipboardBackup backup = backup_clipboard_text(*m_desktop.clipboard);
    m_focus.restore_saved_window();
    HOSTRA_TRY(set_clipboard_text(*m_desktop.clipboard, text));

    std::size_t sent = m_desktop.keyboard->send_input(ctrl_v_events);
    hostra::log_out(fmt::format("[TextInject] SendInput sent {} events", sent));

    m_desktop.tasks->start_detached(
        [clipboard = m_desktop.clipboard, sleeper = m_desktop.sleeper, backup = std::move(backup)]() mutable {
            restore_clipboard_later(*clipboard, *sleeper, std::move(backup));
        });
    return {};
}

} // namespace tide::text_inject
