#pragma once

#include "text_inject/key_event_plan.h"
#include "text_inject/keyboard.h"
#include "hostra/services/x11/x11_connection.h"
#include "text_inject/x11/x11_held_modifiers.h"
#include "text_inject/x11/x11_spare_keycodes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace tide::text_inject::x11 {

// Synthetic keys through the XTest extension. Unicode events become the characters they
// encode, typed with the key the layout has for them or with a spare keycode lent for
// the moment. Modifiers the user still holds are released meanwhile and, once the keys
// stop coming, pressed back together with the layout's own mapping of the spare keys.
class X11Keyboard final : public Keyboard {
public:
    X11Keyboard() = default;
    ~X11Keyboard() override;
    std::size_t send_input(std::span<const KeyboardEvent> events) override;
    bool is_global_shortcut(std::span<const KeyboardEvent> combination) override;
    void watch_user_keys() override;
    bool user_pressed_a_key() override;

private:
    bool connect();
    std::optional<KeyStroke> resolve(const KeyAction& action, const KeyboardLayout& layout);
    void press(const KeyStroke& stroke, const KeyboardLayout& layout);
    void release(const KeyStroke& stroke, const KeyboardLayout& layout);
    void select_raw_key_presses();
    // Reads the events that came: raw presses of keys this keyboard did not press are the
    // user's; the rest (mapping notices every client gets) is dropped.
    void note_events();
    void note_own_presses(const std::vector<KeyCode>& keycodes);
    void schedule_restore();
    void run_restorer();

    std::mutex m_mutex;
    std::condition_variable m_restorer_wake;
    bool m_quit = false;
    // The restorer waits with nothing owed, until it is woken.
    bool m_restorer_idle = false;
    std::optional<hostra::X11Connection> m_connection;
    SpareKeycodes m_spares;
    HeldModifiers m_held_modifiers;
    // Keys pressed by one call and released by a later one.
    std::unordered_map<std::uint64_t, KeyStroke> m_pressed;
    std::chrono::steady_clock::time_point m_last_input;
    // The XInput opcode when raw key presses reach this connection; none without them.
    std::optional<int> m_raw_key_opcode;
    // Presses sent and not yet seen coming back, oldest first.
    std::deque<KeyCode> m_own_presses;
    bool m_watching_user_keys = false;
    bool m_user_pressed = false;
    std::thread m_restorer;
};

} // namespace tide::text_inject::x11
