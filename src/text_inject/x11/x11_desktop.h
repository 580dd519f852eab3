#pragma once

#include "text_inject/desktop.h"

namespace tide::text_inject::x11 {

// The desktop of an X11 session: each part opens its own connection to the server that
// DISPLAY names when first used, independently of the toolkit's.
Desktop make_x11_desktop();

} // namespace tide::text_inject::x11
