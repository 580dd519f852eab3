#pragma once

#include <webkit2/webkit2.h>

namespace hostra::gtk {

// Gives a web view the engine settings of the application's page: a small panel that is
// hidden most of the time, which the engine should keep cheap to hold rather than fast to
// draw at large sizes.
void apply_view_settings(WebKitWebView* view);

} // namespace hostra::gtk
