#pragma once

#include "hostra/services/accelerator.h"
#include "hostra/services/global_shortcuts.h"
#include "hostra/services/x11/x11_keys.h"

#include <X11/Xlib.h>
#include <glib.h>

#include <memory>
#include <vector>

namespace hostra {

// Global shortcuts as passive key grabs on the root window, on an X connection of
// their own. The connection is read by the GLib main loop rather than by a thread:
// grabs, ungrabs and reports then all happen on the main thread, a registration learns
// at once whether another client holds the combination, and no lock is needed. While
// the main thread is busy, key events wait in the connection and arrive in order.
class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    // Connects to the display named by DISPLAY and attaches to the default main context.
    static Result<std::unique_ptr<X11GlobalShortcuts>> create();
    ~X11GlobalShortcuts() override;
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

    Result<void> register_shortcut(std::string_view accelerator, OnShortcutEvent on_event) override;
    Result<void> unregister_shortcut(std::string_view accelerator) override;
    Result<bool> is_registered(std::string_view accelerator) override;

private:
    struct Registration {
        Accelerator accelerator;
        std::string text;
        X11KeyCombination keys;
        OnShortcutEvent on_event;
        bool held = false;
    };

    explicit X11GlobalShortcuts(Display* display);

    Result<void> grab(const X11KeyCombination& keys, std::string_view text);
    void ungrab(const X11KeyCombination& keys);
    unsigned lock_masks() const;

    friend struct X11DisplaySource;
    void read_events();
    void handle_key_press(const XKeyEvent& event);
    void handle_key_release(const XKeyEvent& event);
    void report(const Registration& registration, ShortcutState state);

    Display* m_display;
    ::Window m_root;
    X11ModifierMasks m_masks;
    GSource* m_source = nullptr;
    std::vector<Registration> m_registrations;
};

} // namespace hostra
