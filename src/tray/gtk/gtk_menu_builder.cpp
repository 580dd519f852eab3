#include "tray/gtk/gtk_menu_builder.h"

#include "hostra/main_thread.h"

namespace tide::tray::gtk {

namespace {

struct ItemActivation {
    std::string item_id;
    std::weak_ptr<MenuEventHandler> handler;
};

void forget_activation(gpointer data, GClosure*) { delete static_cast<ItemActivation*>(data); }

void on_item_activated(GtkMenuItem*, gpointer data)
{
    const auto& activation = *static_cast<ItemActivation*>(data);
    // The action may replace this very menu (a style pick rebuilds it), so it runs on
    // a later main-loop iteration instead of inside the item's signal emission.
    hostra::dispatch_to_main([handler = activation.handler, item_id = activation.item_id] {
        if (auto on_item_picked = handler.lock())
            (*on_item_picked)(item_id);
    });
}

GtkWidget* build_entry(const MenuEntry& entry, const std::weak_ptr<MenuEventHandler>& on_item_picked)
{
    switch (entry.kind) {
    case MenuEntryKind::Separator:
        return gtk_separator_menu_item_new();
    case MenuEntryKind::Submenu: {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_gtk_menu(entry.children, on_item_picked));
        return item;
    }
    case MenuEntryKind::Item:
        break;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    gtk_widget_set_sensitive(item, entry.enablement == Enablement::Enabled);
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activated),
                          new ItemActivation {entry.id, on_item_picked}, forget_activation, GConnectFlags(0));
    return item;
}

} // namespace

GtkWidget* build_gtk_menu(const Menu& menu, const std::weak_ptr<MenuEventHandler>& on_item_picked)
{
    GtkWidget* gtk_menu = gtk_menu_new();
    for (const MenuEntry& entry : menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), build_entry(entry, on_item_picked));
    // The exported menu mirrors widget visibility: a hidden item would not be offered.
    gtk_widget_show_all(gtk_menu);
    return gtk_menu;
}

} // namespace tide::tray::gtk
