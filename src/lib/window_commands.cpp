/*
 * Carries out the window, dialog and autostart commands. The overlay and dialog commands act on
 * one window, "main", looked up in the application on each call. Both dialog commands run the same
 * routine and differ only in the constants they hand it. The autostart commands go to a shared
 * service and put what was being attempted in front of its error text.
 */
#include "lib/window_commands.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide {

namespace {

// What sets one dialog apart from the other. The constants below fill it by position, and three of
// its members have the same type, so reordering those would compile and still mix up the log lines
// and the event name.
struct DialogWindow {
    hostra::LogicalSize size;
    const char* called_line;
    const char* shown_line;
    const char* event;
};

constexpr DialogWindow k_login_dialog {{420, 650},
                                       "[Hostra] show_login_dialog command called",
                                       "[Hostra] Login dialog window shown and focused",
                                       "auth:show-login-dialog"};
constexpr DialogWindow k_settings_dialog {{500, 600},
                                          "[Hostra] show_settings_dialog command called",
                                          "[Hostra] Settings dialog window shown and focused",
                                          "settings:open-requested"};

class AppWindowCommands final : public WindowCommands {
public:
    explicit AppWindowCommands(std::shared_ptr<hostra::Autostart> autostart)
        : m_autostart(std::move(autostart))
    {
    }

    // A missing window counts as success. The size is not touched here, so the window comes back
    // with whatever size it last had.
    hostra::Result<void> show_overlay(hostra::AppHandle& app) override
    {
        hostra::Window* window = app.get_window("main");
        if (!window)
            return {};
        HOSTRA_TRY(window->show());
        return window->set_focus();
    }

    hostra::Result<void> hide_overlay(hostra::AppHandle& app) override
    {
        hostra::Window* window = app.get_window("main");
        if (!window)
            return {};
        return window->hide();
    }

    hostra::Result<void> show_login_dialog(hostra::AppHandle& app) override { return show_dialog(app, k_login_dialog); }

    hostra::Result<void> show_settings_dialog(hostra::AppHandle& app) override
    {
        return show_dialog(app, k_settings_dialog);
    }

    hostra::Result<void> enable_autostart(hostra::AppHandle&) override
    {
        if (auto result = m_autostart->enable(); !result)
            return hostra::make_error(fmt::format("Failed to enable autostart: {}", result.error()));
        return {};
    }

    hostra::Result<void> disable_autostart(hostra::AppHandle&) override
    {
        if (auto result = m_autostart->disable(); !result)
            return hostra::make_error(fmt::format("Failed to disable autostart: {}", result.error()));
        return {};
    }

    hostra::Result<bool> is_autostart_enabled(hostra::AppHandle&) override
    {
        // The test below asks whether the query worked, not what it answered: a successful false
        // is returned as false, not as an error.
        auto enabled = m_autostart->is_enabled();
        if (!enabled)
            return hostra::make_error(fmt::format("Failed to check autostart status: {}", enabled.error()));
        return enabled;
    }

private:
    // The first failing window step ends the command: the page hears of the dialog only
    // once its window is really up.
    static hostra::Result<void> show_dialog(hostra::AppHandle& app, const DialogWindow& dialog)
    {
        hostra::log_out(dialog.called_line);
        if (hostra::Window* window = app.get_window("main")) {
            // Sized before centred, because the centred position depends on the size, and both
            // before showing, so the window does not appear with its old geometry and then jump.
            HOSTRA_TRY(window->set_size(dialog.size));
            HOSTRA_TRY(window->center());
            HOSTRA_TRY(window->show());
            HOSTRA_TRY(window->set_focus());
            hostra::log_out(dialog.shown_line);
        }
        app.events().emit(dialog.event, nullptr);
        return {};
    }

    std::shared_ptr<hostra::Autostart> m_autostart;
};

} // namespace

// `autostart` must not be null: the autostart commands dereference it without a check.
std::unique_ptr<WindowCommands> make_window_commands(std::shared_ptr<hostra::Autostart> autostart)
{
    return std::make_unique<AppWindowCommands>(std::move(autostart));
}

} // namespace tide
