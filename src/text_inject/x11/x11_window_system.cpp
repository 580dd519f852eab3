#include "text_inject/x11/x11_window_system.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// The window manager updates its active-window hint shortly after it honours a request;
// a request it has not honoured within this time counts as refused.
constexpr auto activation_confirmation_time = 250ms;

// EWMH source indication of a pager: window managers honour it without applying their
// focus-stealing prevention, which is what a user-started restore needs.
constexpr long source_indication_pager = 2;

} // namespace

hostra::X11Connection* X11WindowSystem::connection()
{
    if (!m_connection) {
        auto opened = hostra::X11Connection::open();
        if (!opened)
            return nullptr;
        m_connection.emplace(std::move(*opened));
    }
    m_connection->discard_events();
    return &*m_connection;
}

bool X11WindowSystem::window_manager_supports(Atom hint)
{
    hostra::X11Connection& x = *m_connection;
    // A check window that names itself proves a live EWMH window manager; a stale
    // property left by one that exited does not.
    auto check = x.read_cardinal_list(x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (!check || check->empty() || (*check)[0] == None)
        return false;
    auto self = x.read_cardinal_list((*check)[0], x.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (!self || self->empty() || (*self)[0] != (*check)[0])
        return false;
    auto supported = x.read_cardinal_list(x.root(), x.atom("_NET_SUPPORTED"), XA_ATOM);
    return supported && std::find(supported->begin(), supported->end(), hint) != supported->end();
}

std::optional<text_inject::WindowHandle> X11WindowSystem::foreground_window()
{
    std::lock_guard lock(m_mutex);
    hostra::X11Connection* x = connection();
    if (!x)
        return std::nullopt;
    Atom active_window = x->atom("_NET_ACTIVE_WINDOW");
    if (window_manager_supports(active_window)) {
        auto active = x->read_cardinal_list(x->root(), active_window, XA_WINDOW);
        if (active && !active->empty() && (*active)[0] != None)
            return (*active)[0];
        // The window manager says no window is active (the user clicked the desktop):
        // the input focus then rests on a window of its own, which is nobody's to type in.
        if (active)
            return std::nullopt;
    }
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(x->display(), &focus, &revert_to);
    if (focus == None || focus == PointerRoot || focus == x->root())
        return std::nullopt;
    return focus;
}

bool X11WindowSystem::activate(text_inject::WindowHandle handle)
{
    std::lock_guard lock(m_mutex);
    hostra::X11Connection* x = connection();
    if (!x)
        return false;
    auto window = static_cast<Window>(handle);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x->display(), window, &attributes))
        return false; // closed since it was saved
    if (window_manager_supports(x->atom("_NET_ACTIVE_WINDOW")))
        return activate_through_window_manager(window);
    return attributes.map_state == IsViewable && activate_directly(window);
}

bool X11WindowSystem::activate_through_window_manager(Window window)
{
    hostra::X11Connection& x = *m_connection;
    Atom active_window = x.atom("_NET_ACTIVE_WINDOW");
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = active_window;
    request.xclient.format = 32;
    request.xclient.data.l[0] = source_indication_pager;
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(x.display());

    auto deadline = std::chrono::steady_clock::now() + activation_confirmation_time;
    while (true) {
        auto active = x.read_cardinal_list(x.root(), active_window, XA_WINDOW);
        if (active && !active->empty() && (*active)[0] == window)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

bool X11WindowSystem::activate_directly(Window window)
{
    hostra::X11Connection& x = *m_connection;
    // Without a window manager nobody stacks windows: raise the top-level window that
    // holds this one ourselves, as bringing it to the front implies.
    Window top_level = window;
    while (true) {
        Window root_window = None, parent = None;
        Window* children = nullptr;
        unsigned int child_count = 0;
        if (!XQueryTree(x.display(), top_level, &root_window, &parent, &children, &child_count))
            return false;
        if (children)
            XFree(children);
        if (parent == root_window || parent == None)
            break;
        top_level = parent;
    }
    XRaiseWindow(x.display(), top_level);
    XSetInputFocus(x.display(), window, RevertToParent, CurrentTime);
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(x.display(), &focus, &revert_to);
    return focus == window;
}

std::vector<Window> X11WindowSystem::window_and_ancestors(Window window)
{
    hostra::X11Connection& x = *m_connection;
    std::vector<Window> chain;
    Window current = window;
    while (current != None) {
        Window root_window = None, parent = None;
        Window* children = nullptr;
        unsigned int child_count = 0;
        if (!XQueryTree(x.display(), current, &root_window, &parent, &children, &child_count))
            break;
        if (children)
            XFree(children);
        if (current == root_window)
            break;
        chain.push_back(current);
        current = parent;
    }
    return chain;
}

std::optional<text_inject::WindowClass> X11WindowSystem::window_class(text_inject::WindowHandle handle)
{
    std::lock_guard lock(m_mutex);
    hostra::X11Connection* x = connection();
    if (!x)
        return std::nullopt;
    // Without a window manager the focus may sit on a child of the application's
    // top-level window (xterm's text area); the class is on the top-level one.
    for (Window window : window_and_ancestors(static_cast<Window>(handle))) {
        XClassHint hint {};
        if (!XGetClassHint(x->display(), window, &hint))
            continue;
        text_inject::WindowClass found {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return found;
    }
    return std::nullopt;
}

bool X11WindowSystem::is_own_window(text_inject::WindowHandle handle)
{
    std::lock_guard lock(m_mutex);
    hostra::X11Connection* x = connection();
    if (!x)
        return false;
    // The toolkit marks each of our top-level windows with our process id; a window
    // manager's frame around one does not carry it, the window inside does.
    Atom pid_atom = x->atom("_NET_WM_PID");
    for (Window window : window_and_ancestors(static_cast<Window>(handle))) {
        auto pid = x->read_cardinal_list(window, pid_atom, XA_CARDINAL);
        if (pid && !pid->empty())
            return (*pid)[0] == static_cast<unsigned long>(getpid());
    }
    return false;
}

std::optional<hostra::ScreenPoint> X11WindowSystem::cursor_position()
{
    std::lock_guard lock(m_mutex);
    hostra::X11Connection* x = connection();
    if (!x)
        return std::nullopt;
    Window root_return = None, child = None;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    // False when the pointer is on another screen of the display.
    if (!XQueryPointer(x->display(), x->root(), &root_return, &child, &root_x, &root_y, &window_x, &window_y, &mask))
        return std::nullopt;
    return hostra::ScreenPoint {root_x, root_y};
}

} // namespace tide::text_inject::x11
