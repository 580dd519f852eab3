#include "hostra/gtk/view_settings.h"

namespace hostra::gtk {

void apply_view_settings(WebKitWebView* view)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // With the GPU path the web process keeps its graphics buffers (and the driver's GL
    // state) from the first time the window shows until the program ends: about
    // 125 MiB for a window that is hidden nearly all day. A panel this small is cheap to
    // draw on the CPU, and the page's transparency and its opaque base without a
    // compositor work the same way there.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace hostra::gtk
