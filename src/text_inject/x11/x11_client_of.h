#pragma once

#include <X11/Xlib.h>

namespace tide::text_inject::x11 {

// The bits that name the X client a window belongs to: every client's resources share
// the bits above the server's resource mask (one mask for all clients), so two windows
// belong to one application exactly when these agree.
XID client_of(Display* display, Window window);

} // namespace tide::text_inject::x11
