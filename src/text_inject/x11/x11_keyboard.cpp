#include "text_inject/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// Modifiers go back soon after the last key so the user's hold looks unbroken; spare
// keys keep their characters longer, until every client has surely read its events.
constexpr auto modifier_restore_delay = 100ms;
constexpr auto mapping_restore_delay = 1500ms;

std::uint64_t key_identity(const KeyAction& action)
{
    return action.character ? (std::uint64_t(1) << 32) | action.character : action.virtual_key;
}

std::optional<KeySym> keysym_for_virtual_key(std::uint16_t virtual_key)
{
    if (virtual_key == VK_CONTROL)
        return XK_Control_L;
    if (virtual_key == VK_SHIFT)
        return XK_Shift_L;
    if (virtual_key == VK_INSERT)
        return XK_Insert;
    if (virtual_key >= 'A' && virtual_key <= 'Z')
        return XK_a + (virtual_key - 'A');
    return std::nullopt;
}

// The group to send a shortcut's letters in, when the active group gives other symbols;
// none for Unicode text, which is typed as characters whatever the group.
std::optional<unsigned int> latin_group_for(std::span<const KeyboardEvent> events, const KeyboardLayout& layout)
{
    for (const KeyboardEvent& event : events) {
        if (event.flags & KEYEVENTF_UNICODE)
            return std::nullopt;
    }
    for (const KeyboardEvent& event : events) {
        if (event.virtual_key < 'A' || event.virtual_key > 'Z')
            continue;
        KeySym keysym = XK_a + (event.virtual_key - 'A');
        if (auto keycode = layout.find_keysym(keysym))
            return layout.group_giving(*keycode, keysym);
    }
    return std::nullopt;
}

} // namespace

X11Keyboard::~X11Keyboard()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_restorer_wake.notify_all();
    if (m_restorer.joinable())
        m_restorer.join();
}

bool X11Keyboard::connect()
{
    if (m_connection)
        return true;
    auto opened = hostra::X11Connection::open();
    if (!opened)
        return false;
    Display* display = opened->display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, opcode = 0;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &xkb_major, &xkb_minor))
        return false;
    m_connection.emplace(std::move(*opened));
    select_raw_key_presses();
    m_restorer = std::thread([this] { run_restorer(); });
    return true;
}

std::size_t X11Keyboard::send_input(std::span<const KeyboardEvent> events)
{
    std::lock_guard lock(m_mutex);
    if (!connect())
        return 0;
    Display* display = m_connection->display();
    note_events();

    auto layout = KeyboardLayout::read(display, m_spares.keycodes());
    if (!layout)
        return 0;
    m_spares.adopt(*layout);
    m_held_modifiers.release(display, *layout);

    // A shortcut (the paste gesture) goes in the group that gives its letter, so that an
    // application matching shortcuts by keysym (kitty) sees Ctrl+Shift+V, not Ctrl+Shift+м,
    // whatever layout the user has active; the user's group comes back right after.
    std::optional<unsigned int> shortcut_group = latin_group_for(events, *layout);
    if (shortcut_group)
        XkbLockGroup(display, XkbUseCoreKbd, *shortcut_group);

    std::size_t sent = 0;
    for (const KeyAction& action : plan_key_actions(events)) {
        std::uint64_t identity = key_identity(action);
        if (action.kind == KeyAction::Kind::Press) {
            auto stroke = resolve(action, *layout);
            if (!stroke)
                continue;
            press(*stroke, *layout);
            m_pressed[identity] = *stroke;
        } else {
            std::optional<KeyStroke> stroke;
            if (auto pressed = m_pressed.find(identity); pressed != m_pressed.end()) {
                stroke = pressed->second;
                m_pressed.erase(pressed);
            } else {
                stroke = resolve(action, *layout);
            }
            if (!stroke)
                continue;
            release(*stroke, *layout);
        }
        sent += action.event_count;
    }
    if (shortcut_group)
        XkbLockGroup(display, XkbUseCoreKbd, layout->group());
    XSync(display, False);
    schedule_restore();
    return sent;
}

bool X11Keyboard::is_global_shortcut(std::span<const KeyboardEvent> combination)
{
    std::lock_guard lock(m_mutex);
    if (!connect())
        return false;
    Display* display = m_connection->display();
    auto layout = KeyboardLayout::read(display, m_spares.keycodes());
    if (!layout)
        return false;
    unsigned int modifiers = 0;
    std::optional<KeyCode> key;
    for (const KeyboardEvent& event : combination) {
        if (event.flags & (KEYEVENTF_KEYUP | KEYEVENTF_UNICODE))
            continue;
        if (event.virtual_key == VK_CONTROL)
            modifiers |= ControlMask;
        else if (event.virtual_key == VK_SHIFT)
            modifiers |= ShiftMask;
        else if (auto keysym = keysym_for_virtual_key(event.virtual_key))
            key = layout->find_keysym(*keysym);
    }
    if (!key)
        return false;
    // X tells who holds a grab only by refusing a second one: try it, and give it back.
    (void)m_connection->take_error();
    Window root = m_connection->root();
    XGrabKey(display, *key, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    if (m_connection->take_error() == BadAccess)
        return true;
    XUngrabKey(display, *key, modifiers, root);
    XSync(display, False);
    return false;
}

std::optional<KeyStroke> X11Keyboard::resolve(const KeyAction& action, const KeyboardLayout& layout)
{
    Display* display = m_connection->display();
    if (!action.character) {
        auto keysym = keysym_for_virtual_key(action.virtual_key);
        if (!keysym)
            return std::nullopt;
        if (auto keycode = layout.find_keysym(*keysym))
            return KeyStroke {*keycode, false};
        return m_spares.acquire(display, *keysym, false);
    }
    // A line break is the Return key to every text field on this desktop.
    char32_t character = action.character == U'\n' ? U'\r' : action.character;
    if (auto stroke = layout.find_character(character))
        return stroke;
    KeySym keysym = character == U'\r' ? XK_Return : KeySym(xkb_utf32_to_keysym(character));
    if (keysym == NoSymbol)
        return std::nullopt;
    return m_spares.acquire(display, keysym, layout.caps_lock_on());
}

void X11Keyboard::press(const KeyStroke& stroke, const KeyboardLayout& layout)
{
    Display* display = m_connection->display();
    if (stroke.with_shift) {
        if (auto shift = layout.find_keysym(XK_Shift_L)) {
            XTestFakeKeyEvent(display, *shift, True, CurrentTime);
            note_own_presses({*shift});
        }
    }
    XTestFakeKeyEvent(display, stroke.keycode, True, CurrentTime);
    note_own_presses({stroke.keycode});
}

void X11Keyboard::watch_user_keys()
{
    std::lock_guard lock(m_mutex);
    if (!connect())
        return;
    // Whatever came before the watch (the hotkey that ended the dictation) is not counted.
    note_events();
    m_watching_user_keys = true;
    m_user_pressed = false;
}

bool X11Keyboard::user_pressed_a_key()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return false;
    note_events();
    return m_user_pressed;
}

void X11Keyboard::select_raw_key_presses()
{
    Display* display = m_connection->display();
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return;
    // From 2.1 on, raw events come whoever grabs the key: the dictation hotkey is grabbed.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1))
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask {XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, m_connection->root(), &mask, 1);
    m_raw_key_opcode = opcode;
}

void X11Keyboard::note_own_presses(const std::vector<KeyCode>& keycodes)
{
    if (m_raw_key_opcode)
        m_own_presses.insert(m_own_presses.end(), keycodes.begin(), keycodes.end());
}

void X11Keyboard::note_events()
{
    Display* display = m_connection->display();
    XEvent event;
    while (XPending(display)) {
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (event.type != GenericEvent || !m_raw_key_opcode || cookie->extension != *m_raw_key_opcode
            || cookie->evtype != XI_RawKeyPress || !XGetEventData(display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (!(raw->flags & XIKeyRepeat)) {
            // Synthetic presses, ours and another program's, come from the same device:
            // ours are told apart by coming back in the order they were sent.
            auto own = std::find(m_own_presses.begin(), m_own_presses.end(), KeyCode(raw->detail));
            if (own != m_own_presses.end())
                m_own_presses.erase(m_own_presses.begin(), own + 1);
            else if (m_watching_user_keys)
                m_user_pressed = true;
        }
        XFreeEventData(display, cookie);
    }
}

void X11Keyboard::release(const KeyStroke& stroke, const KeyboardLayout& layout)
{
    Display* display = m_connection->display();
    XTestFakeKeyEvent(display, stroke.keycode, False, CurrentTime);
    if (stroke.with_shift) {
        if (auto shift = layout.find_keysym(XK_Shift_L))
            XTestFakeKeyEvent(display, *shift, False, CurrentTime);
    }
}

void X11Keyboard::schedule_restore()
{
    m_last_input = std::chrono::steady_clock::now();
    // A restorer waiting for a due time finds the later one when it wakes: only an idle
    // one needs waking, not one per typed character.
    if (m_restorer_idle)
        m_restorer_wake.notify_all();
}

void X11Keyboard::run_restorer()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        bool modifiers_owed = m_held_modifiers.any_released();
        bool mapping_owed = m_spares.any_mapped();
        if (!modifiers_owed && !mapping_owed) {
            m_restorer_idle = true;
            m_restorer_wake.wait(lock);
            m_restorer_idle = false;
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        auto modifiers_due = m_last_input + modifier_restore_delay;
        auto mapping_due = m_last_input + mapping_restore_delay;
        bool restore_modifiers = modifiers_owed && now >= modifiers_due;
        bool restore_mapping = mapping_owed && now >= mapping_due;
        if (!restore_modifiers && !restore_mapping) {
            m_restorer_wake.wait_until(lock, modifiers_owed ? modifiers_due : mapping_due);
            continue;
        }
        Display* display = m_connection->display();
        if (restore_modifiers)
            note_own_presses(m_held_modifiers.restore(display));
        if (restore_mapping)
            m_spares.restore(display);
        XSync(display, False);
        note_events();
    }
    // Leaving: nothing more will be typed.
    (void)m_held_modifiers.restore(m_connection->display());
    m_spares.restore(m_connection->display());
    XSync(m_connection->display(), False);
}

} // namespace tide::text_inject::x11
