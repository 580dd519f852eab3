#pragma once

#include <X11/Xlib.h>

namespace hostra {

// Catches the X errors that requests on one connection cause while the trap lives,
// instead of letting Xlib's default handler end the process. X reports errors late, so
// sync() waits for the server before the caller looks. Errors of other connections go
// on to whatever handler was installed before (GTK's, for its own connection).
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // The first error code (BadAccess, BadValue...) of the requests made so far, or 0.
    int sync();

private:
    static int on_error(Display* display, XErrorEvent* event);

    Display* m_display;
    XErrorHandler m_previous;
    X11ErrorTrap* m_outer;
    int m_error_code = 0;
};

} // namespace hostra
