#include "text_inject/x11/x11_client_of.h"

// The connection's resource mask lives in Xlib's private display record only; kept to
// this file, since the header also defines min and max as macros.
#include <X11/Xlibint.h>

namespace tide::text_inject::x11 {

XID client_of(Display* display, Window window) { return window & ~display->resource_mask; }

} // namespace tide::text_inject::x11
