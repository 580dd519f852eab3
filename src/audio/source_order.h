#pragma once

#include "audio/sound_server.h"

#include <optional>
#include <string>
#include <vector>

namespace tide::audio {

// The sources as the microphone list offers them: the default source first, then the
// others in the server's order. Monitors of outputs are left out unless there is nothing
// else to record from.
std::vector<SourceInfo> microphones_in_list_order(std::vector<SourceInfo> sources,
                                                  const std::optional<std::string>& default_name);

} // namespace tide::audio
