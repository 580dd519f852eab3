#include "tray/gtk/ayatana_tray_host.h"

#include "tray/gtk/png_icon_file.h"

#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>

namespace tide::tray::gtk {

struct AyatanaTrayHost::Icon {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    // Shared with the menu items, which hold it weakly: picks that arrive after the
    // icon went away are dropped.
    std::shared_ptr<MenuEventHandler> on_item_picked;
    std::filesystem::path image_file;

    ~Icon()
    {
        if (indicator)
            g_object_unref(indicator);
        drop(menu);
        std::error_code ignored;
        std::filesystem::remove(image_file, ignored);
    }

    // Takes a reference of its own on the menu, so the old menu outlives the
    // indicator's switch to the new one and is destroyed only after it.
    void replace_menu(GtkWidget* new_menu)
    {
        g_object_ref_sink(new_menu);
        app_indicator_set_menu(indicator, GTK_MENU(new_menu));
        drop(std::exchange(menu, new_menu));
    }

    static void drop(GtkWidget* old_menu)
    {
        if (!old_menu)
            return;
        gtk_widget_destroy(old_menu);
        g_object_unref(old_menu);
    }
};

AyatanaTrayHost::AyatanaTrayHost() = default;

AyatanaTrayHost::~AyatanaTrayHost()
{
    m_icons.clear();
    if (!m_icon_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_icon_folder, ignored);
    }
}

hostra::Result<std::filesystem::path> AyatanaTrayHost::icon_folder()
{
    if (m_icon_folder.empty())
        m_icon_folder = HOSTRA_TRY(make_private_icon_folder());
    return m_icon_folder;
}

hostra::Result<void> AyatanaTrayHost::create_icon(TrayIconOptions options)
{
    if (has_icon(options.id))
        return hostra::make_error(fmt::format("a tray icon with id {} already exists", options.id));

    // The indicator loads its image from a file, so the pixels go to one.
    std::filesystem::path folder = HOSTRA_TRY(icon_folder());
    std::string item_id = "quillmarch-tide-" + options.id;
    auto icon = std::make_unique<Icon>();
    icon->image_file = folder / (item_id + ".png");
    HOSTRA_TRY(write_png(options.icon, icon->image_file));

    // The image is named by its absolute path, never by a name in a custom icon-theme
    // folder: without a StatusNotifier host the library falls back to a GtkStatusIcon,
    // and its fallback with an icon-theme folder reads past the end of the theme's
    // search path (a crash under AddressSanitizer, an invalid read always). Hosts
    // take an absolute IconName, and the fallback loads such a name as a file.
    icon->indicator = app_indicator_new(item_id.c_str(), icon->image_file.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // StatusNotifierItem has no tooltip of its own in this library; hosts show the title.
    app_indicator_set_title(icon->indicator, options.tooltip.c_str());
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);

    // The indicator registers with the desktop only once it has a menu. An icon
    // without one gets an empty menu: it is shown, and opening it offers nothing.
    // The indicator reports no pointer events of its own (hosts open the menu on a
    // click), so options.on_icon_event has no source here.
    if (options.on_menu_event)
        icon->on_item_picked = std::make_shared<MenuEventHandler>(std::move(options.on_menu_event));
    icon->replace_menu(build_gtk_menu(options.menu.value_or(Menu {}), icon->on_item_picked));

    m_icons.emplace(options.id, std::move(icon));
    return {};
}

bool AyatanaTrayHost::has_icon(std::string_view id) const { return m_icons.find(id) != m_icons.end(); }

hostra::Result<void> AyatanaTrayHost::set_menu(std::string_view id, const Menu& menu)
{
    auto it = m_icons.find(id);
    if (it == m_icons.end())
        return hostra::make_error(fmt::format("no tray icon with id {}", id));
    it->second->replace_menu(build_gtk_menu(menu, it->second->on_item_picked));
    return {};
}

void AyatanaTrayHost::remove_icon(std::string_view id)
{
    if (auto it = m_icons.find(id); it != m_icons.end())
        m_icons.erase(it);
}

} // namespace tide::tray::gtk
