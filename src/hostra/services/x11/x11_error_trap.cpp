#include "hostra/services/x11/x11_error_trap.h"

#include <atomic>

namespace hostra {

namespace {

// Per thread, since each thread that uses X has its own connection; the handler Xlib
// calls is process-wide, so it finds the trap of the thread it runs on.
thread_local X11ErrorTrap* t_innermost_trap = nullptr;
std::atomic<XErrorHandler> g_handler_before_traps {nullptr};

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
    , m_previous(XSetErrorHandler(&X11ErrorTrap::on_error))
    , m_outer(t_innermost_trap)
{
    if (m_previous != &X11ErrorTrap::on_error)
        g_handler_before_traps = m_previous;
    t_innermost_trap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    t_innermost_trap = m_outer;
    XSetErrorHandler(m_previous);
}

int X11ErrorTrap::sync()
{
    XSync(m_display, False);
    return m_error_code;
}

int X11ErrorTrap::on_error(Display* display, XErrorEvent* event)
{
    for (X11ErrorTrap* trap = t_innermost_trap; trap; trap = trap->m_outer) {
        if (trap->m_display == display) {
            if (!trap->m_error_code)
                trap->m_error_code = event->error_code;
            return 0;
        }
    }
    if (XErrorHandler before = g_handler_before_traps.load())
        return before(display, event);
    return 0;
}

} // namespace hostra
