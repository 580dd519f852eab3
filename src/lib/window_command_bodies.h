#pragma once

#include "hostra/app_handle.h"
#include "hostra/result.h"

namespace tide {

// The window, dialog and autostart commands' bodies as the command dispatcher calls
// them; tests substitute fakes.
class WindowCommands {
public:
    virtual ~WindowCommands() = default;
    virtual hostra::Result<void> show_overlay(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> hide_overlay(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> show_login_dialog(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> show_settings_dialog(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> enable_autostart(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> disable_autostart(hostra::AppHandle& app) = 0;
    virtual hostra::Result<bool> is_autostart_enabled(hostra::AppHandle& app) = 0;
};

} // namespace tide
