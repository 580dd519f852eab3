#include "text_inject/x11/x11_spare_keycodes.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// How long a client may take to read a key event before its keycode changes again: a
// busy application stalls for a few hundred milliseconds now and then, and reads the
// keys it missed with the mapping of the moment it reads them. With every unused keycode
// in turn, a slot comes round again only after many other characters, so ordinary text
// never waits for it.
constexpr auto slot_reuse_delay = 1000ms;

} // namespace

void SpareKeycodes::adopt(const KeyboardLayout& layout)
{
    if (m_adopted)
        return;
    m_adopted = true;
    auto unused = layout.unused_keycodes();
    // The highest keycodes are the ones no keyboard sends.
    std::reverse(unused.begin(), unused.end());
    m_keycodes = unused;
    for (KeyCode keycode : m_keycodes)
        m_slots.push_back({keycode, NoSymbol, NoSymbol, {}});
}

std::optional<KeyStroke> SpareKeycodes::acquire(Display* display, KeySym keysym, bool caps_lock_on)
{
    if (m_slots.empty())
        return std::nullopt;
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    bool has_case = lower != upper;
    if (!has_case)
        lower = upper = keysym;
    // With a case pair the server gives the key the alphabetic type, where Caps Lock and
    // Shift each select the upper case and cancel each other out.
    bool with_shift = has_case && ((keysym == upper) != caps_lock_on);

    auto now = std::chrono::steady_clock::now();
    auto same = std::find_if(m_slots.begin(), m_slots.end(),
                             [&](const Slot& slot) { return slot.lower == lower && slot.upper == upper; });
    if (same != m_slots.end()) {
        same->last_used = now;
        return KeyStroke {same->keycode, with_shift};
    }

    auto slot = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.lower == NoSymbol; });
    if (slot == m_slots.end()) {
        slot = std::min_element(m_slots.begin(), m_slots.end(),
                                [](const Slot& a, const Slot& b) { return a.last_used < b.last_used; });
        auto reusable_at = slot->last_used + slot_reuse_delay;
        if (now < reusable_at) {
            std::this_thread::sleep_for(reusable_at - now);
            now = std::chrono::steady_clock::now();
        }
    }
    KeySym symbols[2] = {lower, upper};
    XChangeKeyboardMapping(display, slot->keycode, 2, symbols, 1);
    slot->lower = lower;
    slot->upper = upper;
    slot->last_used = now;
    return KeyStroke {slot->keycode, with_shift};
}

bool SpareKeycodes::any_mapped() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.lower != NoSymbol; });
}

void SpareKeycodes::restore(Display* display)
{
    for (Slot& slot : m_slots) {
        if (slot.lower == NoSymbol)
            continue;
        KeySym nothing = NoSymbol;
        XChangeKeyboardMapping(display, slot.keycode, 1, &nothing, 1);
        slot.lower = slot.upper = NoSymbol;
    }
}

} // namespace tide::text_inject::x11
