#pragma once

#include "tray/gtk/gtk_menu_builder.h"
#include "tray/tray_host.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tide::tray::gtk {

// Tray icons as StatusNotifierItems with their menus exported over dbusmenu
// (libayatana-appindicator3); where the desktop has no StatusNotifierWatcher the
// library falls back to an XEmbed icon by itself. Main thread only.
class AyatanaTrayHost final : public TrayHost {
public:
    AyatanaTrayHost();
    ~AyatanaTrayHost() override;
    AyatanaTrayHost(const AyatanaTrayHost&) = delete;
    AyatanaTrayHost& operator=(const AyatanaTrayHost&) = delete;

    hostra::Result<void> create_icon(TrayIconOptions options) override;
    bool has_icon(std::string_view id) const override;
    hostra::Result<void> set_menu(std::string_view id, const Menu& menu) override;
    void remove_icon(std::string_view id) override;

private:
    struct Icon;

    hostra::Result<std::filesystem::path> icon_folder();

    std::map<std::string, std::unique_ptr<Icon>, std::less<>> m_icons;
    std::filesystem::path m_icon_folder;
};

} // namespace tide::tray::gtk
