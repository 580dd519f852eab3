/*
 * Answers every window, dialog and autostart command with an error that names the command, without
 * touching the application or the desktop.
 */
#include "lib/unavailable.h"
#include "lib/window_commands.h"

namespace tide {

namespace {

class UnavailableWindowCommands final : public WindowCommands {
public:
    hostra::Result<void> show_overlay(hostra::AppHandle&) override { return unavailable("show_overlay"); }
    hostra::Result<void> hide_overlay(hostra::AppHandle&) override { return unavailable("hide_overlay"); }
    hostra::Result<void> show_login_dialog(hostra::AppHandle&) override { return unavailable("show_login_dialog"); }
    hostra::Result<void> show_settings_dialog(hostra::AppHandle&) override
    {
        return unavailable("show_settings_dialog");
    }
    // The three autostart names passed on end in "_cmd", unlike the methods, and they end up in
    // the error text: here "enable_autostart_cmd is not available in this build".
    hostra::Result<void> enable_autostart(hostra::AppHandle&) override { return unavailable("enable_autostart_cmd"); }
    hostra::Result<void> disable_autostart(hostra::AppHandle&) override
    {
        return unavailable("disable_autostart_cmd");
    }
    hostra::Result<bool> is_autostart_enabled(hostra::AppHandle&) override
    {
        return unavailable("is_autostart_enabled_cmd");
    }
};

} // namespace

std::unique_ptr<WindowCommands> make_window_commands() { return std::make_unique<UnavailableWindowCommands>(); }

} // namespace tide
