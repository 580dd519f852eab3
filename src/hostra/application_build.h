#pragma once

#include "hostra/result.h"

#include <functional>

namespace hostra {

// What building the application does before its event loop runs, step by step. The
// toolkit comes first, since every later step may need it; a second launch of the
// program ends while its plugins are initialised, the last step.
struct BuildSteps {
    std::function<Result<void>()> start_window_runtime;
    std::function<void()> register_builtin_plugins;
    // Empty when the manifest has no tray icon entry.
    std::function<Result<void>()> create_manifest_tray_icon;
    std::function<Result<void>()> initialize_plugins;
};

// Runs the steps in order. The first failure ends the build, the steps after it are
// not taken, and the error is the fatal text "error while running hostra application: "
// followed by the failure's description.
Result<void> build_application(const BuildSteps& steps);

} // namespace hostra
