#include "hostra/services/x11/x11_global_shortcuts.h"

#include "hostra/services/accelerator.h"
#include "hostra/services/x11/x11_error_trap.h"
#include "hostra/services/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace hostra {

namespace {

class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    explicit X11GlobalShortcuts(Display* display);
    ~X11GlobalShortcuts() override;
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

    Result<void> register_shortcut(std::string_view accelerator, OnShortcutEvent on_event) override;
    Result<void> unregister_shortcut(std::string_view accelerator) override;
    Result<bool> is_registered(std::string_view accelerator) override;

    Display* display() const { return m_display; }
    void read_events();

private:
    struct Registration {
        Accelerator accelerator;
        std::string text;
        X11KeyCombination keys;
        unsigned num_lock_mask; // as when grabbed, so the ungrab matches
        OnShortcutEvent on_event;
        bool held = false;
    };

    Result<void> grab(const X11KeyCombination& keys, unsigned num_lock_mask, std::string_view text);
    void ungrab(const X11KeyCombination& keys, unsigned num_lock_mask);
    unsigned lock_masks() const;
    void handle_key_press(const XKeyEvent& event);
    void handle_key_release(const XKeyEvent& event);
    void report(const Registration& registration, ShortcutState state);

    Display* m_display;
    ::Window m_root;
    X11ModifierMasks m_masks;
    GSource* m_source = nullptr;
    std::vector<Registration> m_registrations;
};

// Lets the main loop wake on the connection's socket and also on events that Xlib has
// already read into its queue (a sync while grabbing can pull them in).
struct X11DisplaySource {
    GSource source;
    GPollFD poll;
    X11GlobalShortcuts* owner;

    static gboolean prepare(GSource* source, gint* timeout)
    {
        *timeout = -1;
        return XEventsQueued(self(source)->owner->display(), QueuedAlready) > 0;
    }
    static gboolean check(GSource* source)
    {
        auto* display_source = self(source);
        // A broken connection counts too: reading it then ends the process through
        // Xlib's I/O error handler, as it does GTK's, instead of polling a dead socket.
        return (display_source->poll.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR))
            || XEventsQueued(display_source->owner->display(), QueuedAlready) > 0;
    }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer)
    {
        self(source)->owner->read_events();
        return G_SOURCE_CONTINUE;
    }
    static X11DisplaySource* self(GSource* source) { return reinterpret_cast<X11DisplaySource*>(source); }
};

GSourceFuncs g_display_source_funcs = {X11DisplaySource::prepare, X11DisplaySource::check,
                                       X11DisplaySource::dispatch, nullptr, nullptr, nullptr};

X11GlobalShortcuts::X11GlobalShortcuts(Display* display)
    : m_display(display)
    , m_root(DefaultRootWindow(display))
    , m_masks(read_modifier_masks(display))
{
    // Without this a held key reports release/press pairs; with it only repeated
    // presses, which the held flag below drops. Servers without XKB leave it off.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);

    m_source = g_source_new(&g_display_source_funcs, sizeof(X11DisplaySource));
    auto* display_source = X11DisplaySource::self(m_source);
    display_source->owner = this;
    display_source->poll.fd = ConnectionNumber(m_display);
    display_source->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_source_add_poll(m_source, &display_source->poll);
    g_source_set_name(m_source, "global shortcuts");
    g_source_attach(m_source, nullptr);
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    for (const auto& registration : m_registrations)
        ungrab(registration.keys, registration.num_lock_mask);
    XSync(m_display, False);
    g_source_destroy(m_source);
    g_source_unref(m_source);
    XCloseDisplay(m_display);
}

unsigned X11GlobalShortcuts::lock_masks() const { return LockMask | m_masks.num_lock; }

Result<void> X11GlobalShortcuts::grab(const X11KeyCombination& keys, unsigned num_lock_mask, std::string_view text)
{
    // A passive grab matches the modifier state exactly, so Caps Lock and Num Lock each
    // need a grab of their own or the shortcut dies while either is on.
    const std::array<unsigned, 4> lock_variants {0, LockMask, num_lock_mask, LockMask | num_lock_mask};
    X11ErrorTrap trap(m_display);
    for (unsigned variant : lock_variants)
        XGrabKey(m_display, keys.keycode, keys.modifiers | variant, m_root, False, GrabModeAsync, GrabModeAsync);
    const int error = trap.sync();
    if (!error)
        return {};
    ungrab(keys, num_lock_mask);
    if (error == BadAccess)
        return make_error(fmt::format("The shortcut \"{}\" is already taken by another application", text));
    return make_error(fmt::format("Cannot register the shortcut \"{}\": X error {}", text, error));
}

void X11GlobalShortcuts::ungrab(const X11KeyCombination& keys, unsigned num_lock_mask)
{
    // Ungrabbing releases only this client's grabs, so a variant that failed to grab
    // takes nothing from the client that holds it.
    const std::array<unsigned, 4> lock_variants {0, LockMask, num_lock_mask, LockMask | num_lock_mask};
    X11ErrorTrap trap(m_display);
    for (unsigned variant : lock_variants)
        XUngrabKey(m_display, keys.keycode, keys.modifiers | variant, m_root);
    trap.sync();
}

Result<void> X11GlobalShortcuts::register_shortcut(std::string_view text, OnShortcutEvent on_event)
{
    auto accelerator = HOSTRA_TRY(parse_accelerator(text));
    auto same = [&](const Registration& r) { return r.accelerator == accelerator; };
    if (std::any_of(m_registrations.begin(), m_registrations.end(), same))
        return make_error(fmt::format("The shortcut \"{}\" is already registered", text));

    m_masks = read_modifier_masks(m_display);
    auto keys = HOSTRA_TRY(key_combination_for(m_display, accelerator, m_masks));
    HOSTRA_TRY(grab(keys, m_masks.num_lock, text));
    m_registrations.push_back({std::move(accelerator), std::string(text), keys, m_masks.num_lock, std::move(on_event)});
    return {};
}

Result<void> X11GlobalShortcuts::unregister_shortcut(std::string_view text)
{
    auto accelerator = HOSTRA_TRY(parse_accelerator(text));
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.accelerator == accelerator; });
    if (it == m_registrations.end())
        return {};
    ungrab(it->keys, it->num_lock_mask);
    m_registrations.erase(it);
    return {};
}

Result<bool> X11GlobalShortcuts::is_registered(std::string_view text)
{
    auto accelerator = HOSTRA_TRY(parse_accelerator(text));
    return std::any_of(m_registrations.begin(), m_registrations.end(),
                       [&](const Registration& r) { return r.accelerator == accelerator; });
}

void X11GlobalShortcuts::read_events()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
        case KeyPress:
            handle_key_press(event.xkey);
            break;
        case KeyRelease:
            handle_key_release(event.xkey);
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingModifier)
                m_masks = read_modifier_masks(m_display);
            break;
        default:
            break;
        }
    }
}

void X11GlobalShortcuts::handle_key_press(const XKeyEvent& event)
{
    const unsigned held_modifiers = event.state & ~lock_masks()
        & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
    for (auto& registration : m_registrations) {
        if (registration.keys.keycode != event.keycode || registration.keys.modifiers != held_modifiers)
            continue;
        // Auto-repeat of a held key: the press was reported already.
        if (registration.held)
            return;
        registration.held = true;
        report(registration, ShortcutState::Pressed);
        return;
    }
}

void X11GlobalShortcuts::handle_key_release(const XKeyEvent& event)
{
    // The modifiers may already be up when the key is let go, so only the key counts.
    for (auto& registration : m_registrations) {
        if (registration.held && registration.keys.keycode == event.keycode) {
            registration.held = false;
            report(registration, ShortcutState::Released);
            return;
        }
    }
}

void X11GlobalShortcuts::report(const Registration& registration, ShortcutState state)
{
    // Copies, since the handler may unregister and so destroy the registration.
    auto on_event = registration.on_event;
    ShortcutEvent event {registration.text, registration.accelerator.id(), state};
    if (on_event)
        on_event(event);
}

} // namespace

Result<std::unique_ptr<GlobalShortcuts>> create_x11_global_shortcuts()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        return make_error(fmt::format("Cannot connect to the X display \"{}\"", name ? name : ""));
    }
    return std::unique_ptr<GlobalShortcuts>(std::make_unique<X11GlobalShortcuts>(display));
}

} // namespace hostra
