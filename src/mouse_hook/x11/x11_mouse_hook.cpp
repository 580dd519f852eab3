/*
 * Watches button presses on the whole desktop through XInput 2 raw events. Installing opens an X
 * connection, checks the extension, selects the events and creates an eventfd; the resulting hook
 * owns both the connection and the descriptor. Its wait sleeps on the two together, so either a
 * press or a wake from another thread ends it. All Xlib calls stay on the thread that installs and
 * waits.
 */
#include "mouse_hook/x11/x11_mouse_hook.h"

#include "hostra/services/x11/x11_connection.h"

#include <X11/extensions/XInput2.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>

namespace tide::mouse_hook::x11 {

using hostra::X11Connection;

namespace {

MouseButton button_from_detail(int detail)
{
    switch (detail) {
    case Button1:
        return MouseButton::Left;
    case Button2:
        return MouseButton::Middle;
    case Button3:
        return MouseButton::Right;
    default:
        // 4 to 7 are the wheel, higher numbers the extra buttons.
        return MouseButton::Other;
    }
}

class X11MouseHook final : public InstalledMouseHook {
public:
    // Takes over `wake_fd` and closes it on destruction. `input_opcode` is the number this server
    // gave the XInput extension, needed to recognise its events.
    X11MouseHook(hostra::X11Connection connection, int input_opcode, int wake_fd)
        : m_connection(std::move(connection))
        , m_input_opcode(input_opcode)
        , m_wake_fd(wake_fd)
    {
    }

    ~X11MouseHook() override
    {
        // Closing the connection ends the event selection with it.
        close(m_wake_fd);
    }

    // Returns queued presses first and sleeps only once Xlib's queue is empty. Events that are not
    // button presses are consumed and the loop goes on.
    HookWait wait() override
    {
        Display* display = m_connection.display();
        while (true) {
            // Events already read into Xlib's queue are invisible to poll().
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (auto press = read_press(event))
                    return {HookWait::Outcome::Pressed, *press};
            }
            std::array<pollfd, 2> fds {{{ConnectionNumber(display), POLLIN, 0}, {m_wake_fd, POLLIN, 0}}};
            // A signal can interrupt poll(); the results are then not usable, so the loop starts
            // over.
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                // Reading resets the eventfd counter to zero. Three wakes before this point give a
                // count of 3 and a single Woken; without the read, every later wait would return
                // at once.
                std::uint64_t count = 0;
                (void)!read(m_wake_fd, &count, sizeof count);
                return {HookWait::Outcome::Woken, {}};
            }
            // Plain readability matches neither return, so the loop goes back to XPending(), which
            // reads the new events.
            if (fds[0].revents & (POLLHUP | POLLERR))
                return {HookWait::Outcome::Lost, {}};
        }
    }

    void wake() override
    {
        // The counter keeps its value until it is read, so a wake sent before wait() begins is not
        // lost. No Xlib call is made here, which lets another thread call this while the hook
        // thread uses the display.
        std::uint64_t one = 1;
        (void)!write(m_wake_fd, &one, sizeof one);
    }

private:
    std::optional<MouseButtonPress> read_press(XEvent& event)
    {
        Display* display = m_connection.display();
        XGenericEventCookie& cookie = event.xcookie;
        // The cookie's extension and evtype mean something only for a GenericEvent, so the type is
        // tested first.
        if (cookie.type != GenericEvent || cookie.extension != m_input_opcode || cookie.evtype != XI_RawButtonPress)
            return std::nullopt;
        if (!XGetEventData(display, &cookie))
            return std::nullopt;
        // The detail is copied out before XFreeEventData() releases the data it lives in.
        int detail = static_cast<XIRawEvent*>(cookie.data)->detail;
        XFreeEventData(display, &cookie);

        // Raw events carry no position: the pointer is where the press happened.
        Window root = None, child = None;
        int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, m_connection.root(), &root, &child, &root_x, &root_y, &window_x, &window_y,
                           &mask))
            return std::nullopt;
        return MouseButtonPress {button_from_detail(detail), {root_x, root_y}};
    }

    hostra::X11Connection m_connection;
    int m_input_opcode;
    int m_wake_fd;
};

} // namespace

hostra::Result<std::unique_ptr<InstalledMouseHook>> X11MouseHookBackend::install()
{
    auto connection = hostra::X11Connection::open();
    if (!connection)
        return std::move(connection).take_error();
    Display* display = connection->display();

    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return hostra::make_error("The X server has no XInput extension");
    // Raw events reach a client regardless of other clients' grabs from version 2.1 on.
    int major = 2, minor = 2;
    // The call overwrites major and minor with what the server supports: 2.0 is refused, 2.1 and
    // 2.2 pass.
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1))
        return hostra::make_error("The X server's XInput extension is older than 2.1");

    // One bit per event type, all clear except the raw button press.
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask_bits {};
    XISetMask(mask_bits.data(), XI_RawButtonPress);
    // The master devices only: each slave's presses reach its master too, and listening
    // to both would report every press twice.
    XIEventMask mask {XIAllMasterDevices, int(mask_bits.size()), mask_bits.data()};
    if (XISelectEvents(display, connection->root(), &mask, 1) != Success)
        return hostra::make_error("Cannot select raw button events on the root window");
    // Waits until the server has processed the selection, so presses made after install() returns
    // are reported. False keeps events that are already queued.
    XSync(display, False);

    // Created last, so no earlier failure has a descriptor to close. Non-blocking, so neither
    // reading nor writing it can stall a thread.
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return hostra::make_error("Cannot create the hook thread's wake-up channel");
    return std::unique_ptr<InstalledMouseHook>(new X11MouseHook(std::move(*connection), opcode, wake_fd));
}

} // namespace tide::mouse_hook::x11
