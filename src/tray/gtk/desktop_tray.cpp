#include "tray/gtk/ayatana_tray_host.h"
#include "tray/tray_menu.h"

namespace tide::tray {

namespace {

// The desktop's notification area is one per process, like the application: icons
// are found again by id for the whole run, and their image files go when it ends.
gtk::AyatanaTrayHost& desktop_tray_host()
{
    static gtk::AyatanaTrayHost host;
    return host;
}

} // namespace

std::unique_ptr<Tray> make_tray_menu(TrayCollaborators collaborators)
{
    return std::make_unique<Tray>(desktop_tray_host(), std::move(collaborators));
}

hostra::Result<void> create_manifest_tray_icon(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    return desktop_tray_host().create_icon(TrayIconOptions {
        .id = "main",
        .icon = RgbaImage {width, height, rgba},
        .tooltip = {},
        .menu = std::nullopt,
        .on_menu_event = {},
        .on_icon_event = {},
    });
}

} // namespace tide::tray
