/*
 * Wraps a private Xlib connection and keeps errors on it apart from those of other connections in
 * the process. Opening one records its display in a shared set and installs the process-wide
 * handler, which looks each error's display up there. The first error for each display is stored
 * until take_error collects it. The set, the error map and the previous handler share one mutex,
 * as connections may live on different threads.
 */
#include "hostra/services/x11/x11_connection.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <set>

namespace hostra {

namespace {

// Xlib has one error handler per process. Ours swallows errors on our own connections
// (a requestor window that vanished, a saved window that was closed) and hands every
// other error to whoever was installed before, so the toolkit keeps its own handling.
std::mutex g_handler_mutex;
std::set<Display*> g_own_displays;
std::map<Display*, int> g_first_errors;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error)
{
    XErrorHandler previous;
    {
        std::lock_guard lock(g_handler_mutex);
        if (g_own_displays.count(display)) {
            // emplace leaves an existing entry alone, so the first error is kept until it is
            // taken.
            g_first_errors.emplace(display, error->error_code);
            return 0;
        }
        previous = g_previous_handler;
    }
    // Called after the lock is released, so the other handler cannot deadlock by coming back into
    // this code.
    return previous ? previous(display, error) : 0;
}

void register_display(Display* display)
{
    std::lock_guard lock(g_handler_mutex);
    g_own_displays.insert(display);
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    // From the second connection on, the handler replaced is usually our own. Storing it as the
    // previous one would make on_x_error call itself without end.
    if (previous != on_x_error)
        g_previous_handler = previous;
}

void unregister_display(Display* display)
{
    std::lock_guard lock(g_handler_mutex);
    g_own_displays.erase(display);
    g_first_errors.erase(display);
}

std::string describe_missing_display()
{
    std::string name = XDisplayName(nullptr);
    if (name.empty())
        return "No X display (DISPLAY is not set)";
    return fmt::format("Cannot open X display \"{}\"", name);
}

} // namespace

hostra::Result<X11Connection> X11Connection::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return hostra::make_error(describe_missing_display());
    register_display(display);
    return X11Connection(display);
}

X11Connection::X11Connection(X11Connection&& other) noexcept : m_display(other.m_display) { other.m_display = nullptr; }

X11Connection& X11Connection::operator=(X11Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_display = other.m_display;
        other.m_display = nullptr;
    }
    return *this;
}

X11Connection::~X11Connection() { close(); }

void X11Connection::close()
{
    if (!m_display)
        return;
    // Closing still syncs with the server and can raise late errors, so the display must stay
    // registered until this returns. Afterwards the pointer serves only as a lookup key.
    XCloseDisplay(m_display);
    unregister_display(m_display);
    m_display = nullptr;
}

int X11Connection::take_error()
{
    // The sync must come before the lock: it may run on_x_error on this thread, which takes the
    // same mutex.
    XSync(m_display, False);
    std::lock_guard lock(g_handler_mutex);
    auto found = g_first_errors.find(m_display);
    if (found == g_first_errors.end())
        return 0;
    int code = found->second;
    g_first_errors.erase(found);
    return code;
}

void X11Connection::discard_events()
{
    XEvent event;
    while (XPending(m_display))
        XNextEvent(m_display, &event);
}

std::optional<std::vector<unsigned long>> X11Connection::read_cardinal_list(::Window window, Atom property,
                                                                            Atom type) const
{
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, bytes_after = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so at most 4096 items are returned. A missing property
    // reports the type None and fails the check below, while one that exists with no items gives
    // an empty list.
    int status = XGetWindowProperty(m_display, window, property, 0, 4096, False, type, &actual_type, &actual_format,
                                    &count, &bytes_after, &data);
    if (status != Success || actual_type != type || actual_format != 32) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    // Format-32 items arrive as longs whatever the platform's long size.
    auto* items = reinterpret_cast<unsigned long*>(data);
    std::vector<unsigned long> values(items, items + count);
    XFree(data);
    return values;
}

} // namespace hostra
