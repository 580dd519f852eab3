#include "audio/capture_counters.h"
#include "audio/selected_device.h"

namespace tide::audio {

// Never destroyed: a capture stream still running while the process exits may touch the
// counters from its thread after static destructors have begun.

CaptureCounters& process_capture_counters()
{
    static auto* counters = new CaptureCounters;
    return *counters;
}

SelectedDevice& process_selected_device()
{
    static auto* selected = new SelectedDevice;
    return *selected;
}

} // namespace tide::audio
