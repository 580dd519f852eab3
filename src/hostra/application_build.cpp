/*
 * Runs the start-up steps through a single error path, where build_failure() wraps whichever error
 * stops the build.
 */
#include "hostra/application_build.h"

#include <fmt/format.h>

namespace hostra {

namespace {

Error build_failure(const std::string& reason)
{
    return make_error(fmt::format("error while running hostra application: {}", reason));
}

} // namespace

Result<void> build_application(const BuildSteps& steps)
{
    if (auto started = steps.start_window_runtime(); !started)
        return build_failure(started.error());
    steps.register_builtin_plugins();
    // Calling an empty std::function would throw, so this optional step is tested first; the
    // others are called untested and must be set.
    if (steps.create_manifest_tray_icon) {
        if (auto tray = steps.create_manifest_tray_icon(); !tray)
            return build_failure(tray.error());
    }
    if (auto initialized = steps.initialize_plugins(); !initialized)
        return build_failure(initialized.error());
    return {};
}

} // namespace hostra
