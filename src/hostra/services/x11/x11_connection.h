#pragma once

#include "hostra/result.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace hostra {

// A private connection to the X server (the one DISPLAY names), used by one thread at a
// time. X errors raised on it are ignored rather than ending the process as Xlib's
// default handler would; callers learn about failures from replies instead.
class X11Connection {
public:
    static hostra::Result<X11Connection> open();
    X11Connection(X11Connection&& other) noexcept;
    X11Connection& operator=(X11Connection&& other) noexcept;
    ~X11Connection();

    Display* display() const { return m_display; }
    ::Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // The first X error that requests on this connection caused since the last call, once
    // the server has seen them all (BadAccess, BadValue...); 0 for none.
    int take_error();

    // Every client receives keyboard mapping notices whether it asked or not; a connection
    // that reads no events drops them here so they do not pile up.
    void discard_events();

    // The 32-bit items of a window property of the given type; nullopt when it is absent.
    std::optional<std::vector<unsigned long>> read_cardinal_list(::Window window, Atom property, Atom type) const;

private:
    explicit X11Connection(Display* display) : m_display(display) { }
    void close();

    Display* m_display = nullptr;
};

} // namespace hostra
