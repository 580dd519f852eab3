#pragma once

#include "hostra/app_handle.h"
#include "hostra/plugin.h"
#include "hostra/result.h"

#include <memory>
#include <vector>

namespace hostra {

// Initialises plugins in registration order. The first failure stops the start: the
// plugins after it are not initialised, and the error names the failing plugin.
// `config` holds each plugin's configuration under its name.
Result<void> initialize_plugins(const std::vector<std::unique_ptr<Plugin>>& plugins, AppHandle& app,
                                const Json& config);

} // namespace hostra
