#include "text_inject/paste_gesture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tide::text_inject {

namespace {

struct KnownWindowClass {
    std::string_view name;
    PasteGesture gesture;
};

// Every window class whose paste is not Ctrl+V, in one place. Names are lower case and
// matched against both halves of WM_CLASS (instance and class).
constexpr std::array known_window_classes {
    // VTE-based terminals: Ctrl+V goes to the shell as ^V (quoted insert); their paste
    // shortcut is Ctrl+Shift+V. GNOME Terminal's windows belong to its server process.
    KnownWindowClass {"gnome-terminal", PasteGesture::CtrlShiftV},
    KnownWindowClass {"gnome-terminal-server", PasteGesture::CtrlShiftV},
    KnownWindowClass {"xfce4-terminal", PasteGesture::CtrlShiftV},
    KnownWindowClass {"lxterminal", PasteGesture::CtrlShiftV},
    KnownWindowClass {"tilix", PasteGesture::CtrlShiftV},
    KnownWindowClass {"mate-terminal", PasteGesture::CtrlShiftV},
    KnownWindowClass {"terminator", PasteGesture::CtrlShiftV},
    KnownWindowClass {"sakura", PasteGesture::CtrlShiftV},
    KnownWindowClass {"guake", PasteGesture::CtrlShiftV},
    KnownWindowClass {"tilda", PasteGesture::CtrlShiftV},
    // Other terminals with the same convention: Konsole and QTerminal (Qt), kitty and
    // Alacritty (their default key maps bind paste from the clipboard to Ctrl+Shift+V).
    KnownWindowClass {"konsole", PasteGesture::CtrlShiftV},
    KnownWindowClass {"qterminal", PasteGesture::CtrlShiftV},
    KnownWindowClass {"kitty", PasteGesture::CtrlShiftV},
    KnownWindowClass {"alacritty", PasteGesture::CtrlShiftV},
    // GNOME Console (kgx; its class is its application id) and st (class "st-256color")
    // bind clipboard paste to Ctrl+Shift+V as well.
    KnownWindowClass {"kgx", PasteGesture::CtrlShiftV},
    KnownWindowClass {"org.gnome.console", PasteGesture::CtrlShiftV},
    KnownWindowClass {"st", PasteGesture::CtrlShiftV},
    KnownWindowClass {"st-256color", PasteGesture::CtrlShiftV},
    // xterm binds no key to the CLIPBOARD selection by default; Shift+Insert pastes the
    // PRIMARY selection (its "insert-selection(SELECT)"), as it does in the rxvt family.
    KnownWindowClass {"xterm", PasteGesture::ShiftInsert},
    KnownWindowClass {"uxterm", PasteGesture::ShiftInsert},
    KnownWindowClass {"urxvt", PasteGesture::ShiftInsert},
    KnownWindowClass {"rxvt", PasteGesture::ShiftInsert},
    KnownWindowClass {"rxvt-unicode", PasteGesture::ShiftInsert},
};

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

std::optional<PasteGesture> gesture_of(std::string_view name)
{
    std::string lower = lower_case(name);
    for (const auto& known : known_window_classes) {
        if (known.name == lower)
            return known.gesture;
    }
    return std::nullopt;
}

// Most terminals carry it in their class: "...term", "...-terminal", "...Console". A
// false match costs nothing: the gesture it chooses pastes in text fields too.
bool looks_like_terminal(std::string_view name)
{
    std::string lower = lower_case(name);
    return lower.find("term") != std::string::npos || lower.find("console") != std::string::npos;
}

constexpr std::array<KeyboardEvent, 4> ctrl_v {{
    {VK_CONTROL, 0, 0},
    {VK_V, 0, 0},
    {VK_V, 0, KEYEVENTF_KEYUP},
    {VK_CONTROL, 0, KEYEVENTF_KEYUP},
}};

constexpr std::array<KeyboardEvent, 6> ctrl_shift_v {{
    {VK_CONTROL, 0, 0},
    {VK_SHIFT, 0, 0},
    {VK_V, 0, 0},
    {VK_V, 0, KEYEVENTF_KEYUP},
    {VK_SHIFT, 0, KEYEVENTF_KEYUP},
    {VK_CONTROL, 0, KEYEVENTF_KEYUP},
}};

constexpr std::array<KeyboardEvent, 4> shift_insert {{
    {VK_SHIFT, 0, 0},
    {VK_INSERT, 0, 0},
    {VK_INSERT, 0, KEYEVENTF_KEYUP},
    {VK_SHIFT, 0, KEYEVENTF_KEYUP},
}};

} // namespace

PasteGesture paste_gesture_for(const std::optional<WindowClass>& window_class)
{
    if (!window_class)
        return PasteGesture::CtrlV;
    // The class names the application; the instance is what a user may have renamed
    // (xterm -name), so the class decides when both are known.
    if (auto gesture = gesture_of(window_class->class_name))
        return *gesture;
    if (auto gesture = gesture_of(window_class->instance))
        return *gesture;
    // A terminal the table does not know: Ctrl+V would reach its shell as ^V. Shift+Insert
    // pastes in every terminal (PRIMARY in xterm, the rxvt family, st, kitty, Alacritty
    // and VTE; CLIPBOARD in some others) and in GTK and Qt text fields too; both
    // selections hold the text for it.
    if (looks_like_terminal(window_class->class_name) || looks_like_terminal(window_class->instance))
        return PasteGesture::ShiftInsert;
    return PasteGesture::CtrlV;
}

std::span<const KeyboardEvent> paste_key_events(PasteGesture gesture)
{
    switch (gesture) {
    case PasteGesture::CtrlShiftV:
        return ctrl_shift_v;
    case PasteGesture::ShiftInsert:
        return shift_insert;
    case PasteGesture::CtrlV:
        break;
    }
    return ctrl_v;
}

bool pastes_primary_selection(PasteGesture gesture) { return gesture == PasteGesture::ShiftInsert; }

std::string_view gesture_name(PasteGesture gesture)
{
    switch (gesture) {
    case PasteGesture::CtrlShiftV:
        return "Ctrl+Shift+V";
    case PasteGesture::ShiftInsert:
        return "Shift+Insert";
    case PasteGesture::CtrlV:
        break;
    }
    return "Ctrl+V";
}

} // namespace tide::text_inject
