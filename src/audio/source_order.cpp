/*
 * Filters and reorders its own copy of the source list, then hands that copy back.
 */
#include "audio/source_order.h"

#include <algorithm>

namespace tide::audio {

std::vector<SourceInfo> microphones_in_list_order(std::vector<SourceInfo> sources,
                                                  const std::optional<std::string>& default_name)
{
    auto is_monitor = [](const SourceInfo& source) { return source.is_monitor; };
    // With a monitor and a microphone the monitor goes; with two monitors both stay.
    if (!std::all_of(sources.begin(), sources.end(), is_monitor))
        std::erase_if(sources, is_monitor);
    // The stable form keeps the rest in order: a, b, c with default b becomes b, a, c. A name not
    // in the list changes nothing.
    if (default_name)
        std::stable_partition(sources.begin(), sources.end(),
                              [&](const SourceInfo& source) { return source.name == *default_name; });
    return sources;
}

} // namespace tide::audio
